// The board's extended key service on the console-in handle, fed by the test, with the key
// event its driver signals while keys wait.
#pragma once

#include "support/fake_input.h"

namespace boot_test {

class BoardKeyService : public FakeKeyService {
public:
    BoardKeyService() : FakeKeyService(/*extended=*/true, /*keyEvent=*/true) {}
};

}  // namespace boot_test

// The text setup's password question of the disk-security page (variable 6, the user
// password at offset 18) over the board's ATA security model: its dialog sets the drive's
// password, a change needs the current one, which the drive checks, and an empty new password
// clears after asking. The page's record never holds the text, and no freed buffer does.
#include "core/upcalls.h"
#include "support/password_fixtures.h"
#include "text_password_scene.h"

namespace {

using namespace popup_test;
using password_test::AtaText;

class TextDiskPassword : public TextPasswordScene {
protected:
    password_test::DiskPasswordPage disk;

    void SetUp() override {
        PopupScene::SetUp();
        ASSERT_NO_FATAL_FAILURE(disk.Install());
        gCoreUpcalls.DiskPasswordIsSet = HddQuestionPasswordIsSet;
        gCoreUpcalls.SetDiskPassword = SetHddPasswordFromQuestion;
        ASSERT_NO_FATAL_FAILURE(MakeQuestion(disk.question));
    }
    void TearDown() override {
        DestroyQuestion();
        disk.Uninstall();
        PopupScene::TearDown();
    }
};

TEST_F(TextDiskPassword, TheDialogSetsChangesOnlyWithProofAndClearsTheDrivesPassword) {
    firmware.WatchFreedPool({'d', 0, 'k', 0, '1', 0});
    Press({u"dk1", u"dk1"});
    EXPECT_TRUE(disk.drive.Enabled);
    EXPECT_TRUE(AtaPasswordMatches(&disk.drive, kHddUserPassword, AtaText("dk1").data()));
    EXPECT_FALSE(disk.RecordHoldsText());
    // A wrong current password: the drive refuses, its message takes an Enter, nothing changes.
    Press({u"wrong", u"dk2", u"dk2", u""});
    EXPECT_TRUE(AtaPasswordMatches(&disk.drive, kHddUserPassword, AtaText("dk1").data()));
    EXPECT_EQ(FailedAttempts(), 1u);
    // The right one and an empty new password: the question's Ok clears.
    Press({u"dk1", u"", u""});
    EXPECT_FALSE(disk.drive.Enabled);
    EXPECT_FALSE(disk.RecordHoldsText());
    EXPECT_FALSE(ScreenHas("dk1")) << Screen();
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
}

}  // namespace

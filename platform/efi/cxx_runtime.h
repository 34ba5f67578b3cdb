// C++ support for the freestanding driver image: static constructors and destructors.
#pragma once

void RunGlobalConstructors();
void RunGlobalDestructors();

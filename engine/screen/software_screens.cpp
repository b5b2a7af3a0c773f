// The screens of software rendering. They are memory images, which this build does not make
// yet: software rendering reports its screens as not made.
#include "QvLib.h"
#include "base/log.h"
#include "screen/software_screens.h"

namespace screen {

int CreateSoftwareScreens() {
    WriteLogText("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
    return -1;
}
void ReleaseSoftwareScreens() {}
int PresentSoftwareBack(const Rect&) {
    return -1;
}
int PresentPrimaryMemImgRect(const Rect*) {
    return -1;
}
int ReadFrontIntoMemImg() {
    return 0;
}

}  // namespace screen

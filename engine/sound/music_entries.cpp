// Public entries of music and the software mixer: each takes the library lock around its body.
#include "QvLib.h"
#include "base/entry.h"
#include "sound/sound_core.h"

int SetSoftwareSoundMixing(int on) {
    return LockedCall([&] { return SetSoftwareSoundMixing_NoLock(on); });
}

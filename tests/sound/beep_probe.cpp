// Plays the alert sound once, as an alert tick does, with the players found
// on PATH and the chime found beside the build, and tells which way
// sounded: the exit status is the SoundWay (0 paplay, 1 aplay,
// 2 canberra-gtk-play, 3 the bell). For test_sound_server.py.
#include "alert/beep_other.h"

int main() {
    talvik::alert::AlertSound sound;
    return static_cast<int>(sound.play());
}

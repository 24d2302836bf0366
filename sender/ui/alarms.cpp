#include "sender/ui/alarms.h"

#include "platform/files/exit.h"
#include "platform/screen/conio.h"
#include "platform/screen/pc.h"

namespace ui {

void beep_alarm() {
  for (int i = 0; i < 5; ++i) {
    pc::sound(350);
    pc::delay(50);
    pc::nosound();
    pc::delay(100);
  }
  pc::nosound();
}

void critical_error_beep() {
  pc::sound(450);
  pc::delay(50);
  pc::nosound();
}

void fatal_out_of_memory() {
  conio::cputs("Memoria insufficiente");
  // On a terminal the cells vanish with the full-screen display; the text
  // stays on the console.
  pc::backend().leave_message("Memoria insufficiente\n");
  platform::terminate(1);
}

}  // namespace ui

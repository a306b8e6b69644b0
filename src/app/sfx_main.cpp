// The installer's entry: the one application object and its start-up hook.
// It reads no command line; the exit code is 0 whatever happened.
#include "app/sfx_app.h"

CSfxApp theApp;

int main() {
    theApp.InitInstance();
    return 0;
}

// The installer's entry: the one application object and its start-up hook.
// It reads no command line. Its exit code is 0 whatever the run came to (the
// one error box has said what failed), except after a stop signal, by which
// it then ends.
#include "app/sfx_app.h"
#include "platform/signals.h"

CSfxApp theApp;

int main() {
    // Signals that would end the program (SIGINT, SIGTERM, SIGUSR1...) stop
    // the run where they find it (on Linux; Windows sends none): the road
    // fails from there, and its clean-up removes what it made.
    // CSfxApp::ShowError stays quiet after a stop.
    PvStopOnSignals();
    theApp.InitInstance();
    // As an interrupted program does, so that a calling shell or script
    // learns that the run was stopped rather than done.
    PvEndByStopSignal();
    return 0;
}

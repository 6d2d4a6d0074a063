// The program entry: start-up, the main window, the message loop, shutdown.
#include "app/Application.h"
#include "main/Main.h"

int main(int argc, char** argv) {
    return tv::RunProgram(argc, argv, [](tv::TApplication& app) { app.CreateForm(tv::Form1); });
}

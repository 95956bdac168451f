// Nonagrid's program: the device's screen comes up, then the kit creates the game and runs it.
#include "nonagrid/GameApp.h"
#include "plat/Display.h"

int main() {
    plat::startDisplay();
    std::unique_ptr<GameApp> game = CreateGameApp();
    plat::edge::Host host(*game);
    return host.Run();
}

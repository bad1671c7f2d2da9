#pragma once
// The composition of the app's services: the one place that knows every layer. The lower layers act on the
// higher ones only through the hooks installed here (the return to the foreground, the lost connection, the
// records of a read settings feed, the favourites store, the artwork loader, the podcast player the other players
// silence). The program installs them before launch; every test program installs them before its first test.

namespace vemora {

class AppServices {
public:
    AppServices() = delete;

    // Installs every hook; installing again replaces them with the same.
    static void installHooks();
};

}  // namespace vemora

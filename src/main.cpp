// The Vemora listener app on the desktop.
#include <cstdio>

int main() {
    std::puts("Vemora");
    return 0;
}

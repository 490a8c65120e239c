// Writes values into one key of the current user's hive, for the tests that run several
// writers at once: registry_contender <key path> <value prefix> <count>.
// Writes "<n>\n" to standard output after each value, so a test can follow it (and kill
// it half way).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/text/text.h"

using namespace inkpopup::platform::registry;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::u16string path = inkpopup::text::FromUtf8(argv[1]);
    std::u16string prefix = inkpopup::text::FromUtf8(argv[2]);
    int count = std::atoi(argv[3]);
    Key key;
    if (Key::Create(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) return 3;
    for (int i = 0; i < count; ++i) {
        std::u16string name = prefix + inkpopup::text::FromUtf8(std::to_string(i));
        if (key.WriteDword(name, static_cast<DWORD>(i)) != ERROR_SUCCESS) return 4;
        std::string line = std::to_string(i) + "\n";
        if (write(STDOUT_FILENO, line.data(), line.size()) < 0) {
            // the test stopped listening; go on writing
        }
    }
    return 0;
}

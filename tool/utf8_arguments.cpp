// Windows only: the other systems' versions are inline in the header.
#include "utf8_arguments.h"

#include "utf8_text.h"

#include <windows.h>

#include <cstdlib>

namespace zerik_tool
{
namespace
{

UINT console_code_page = 0; // the console's own, given back when the program ends

void give_back_console_code_page()
{
    SetConsoleOutputCP(console_code_page);
}

bool is_console(DWORD handle_name)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(handle_name), &mode) != 0;
}

} // namespace

char **utf8_arguments(int argc, wchar_t **argv)
{
    auto **utf8 = static_cast<char **>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
    if (!utf8)
        return nullptr;
    for (int i = 0; i < argc; ++i) {
        utf8[i] = utf8_from_wide(argv[i]);
        if (!utf8[i]) {
            while (i > 0)
                std::free(utf8[--i]);
            std::free(utf8);
            return nullptr;
        }
    }
    return utf8;
}

void show_utf8_on_console()
{
    if (!is_console(STD_OUTPUT_HANDLE) && !is_console(STD_ERROR_HANDLE))
        return;
    const UINT own = GetConsoleOutputCP();
    if (own == CP_UTF8 || own == 0 || !SetConsoleOutputCP(CP_UTF8))
        return;
    console_code_page = own;
    std::atexit(&give_back_console_code_page);
}

} // namespace zerik_tool

// The command line as UTF-8 on every platform, and a Windows console that
// shows UTF-8.
//
// A program takes its arguments through the entry point of its platform and
// works on UTF-8 from there on, paths included (file_io.h takes them so):
//
//   #if defined(_WIN32)
//   int wmain(int argc, wchar_t **system_argv)   // built with -municode
//   #else
//   int main(int argc, char **system_argv)
//   #endif
//   {
//       zerik_tool::show_utf8_on_console();
//       char **argv = zerik_tool::utf8_arguments(argc, system_argv);
//       if (!argv) ... no memory: the program's own message, its failure status
//
// Windows hands narrow programs their arguments in the ANSI code page, where
// a name in Cyrillic or CJK script has no spelling; the wide ones are exact.
#pragma once

namespace zerik_tool
{

#if defined(_WIN32)
// The arguments of wmain as WTF-8 (see utf8_text.h): argc strings and a null
// pointer after them, living as long as the program. Null when there is no
// memory.
[[nodiscard]] char **utf8_arguments(int argc, wchar_t **argv);

// When standard output or standard error is a console, has it show UTF-8 for
// the rest of the run, and gives back its own code page when the program
// ends. Redirected output gets the UTF-8 bytes in any case.
void show_utf8_on_console();
#else
// The arguments as the system gives them: the bytes of the names, UTF-8 in a
// UTF-8 locale.
[[nodiscard]] inline char **utf8_arguments(int, char **argv)
{
    return argv;
}

// A terminal shows the bytes as its locale says: nothing to do.
inline void show_utf8_on_console() {}
#endif

} // namespace zerik_tool

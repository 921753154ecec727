// zerik: decodes many packets at once, from pipes too, and tells how each
// stream ended. Quenby's companion for batches, on the quiet ZerikCore.
//
//   zerik decode|info|test [OPTIONS] FILE...    zerik lci N | -j J -r R [--mode M]
//   zerik grib2 FILE... [--json] [--format npy|csv -o OUT]
//   zerik index [OPTIONS] FILE... [-o INDEX] [--json]
//
// Exit status: 0 when every file succeeded, 1 when any failed, 2 for a
// usage error (nothing done), 128 + N after signal N (SIGINT, SIGTERM).
#include "arguments.h"
#include "batch.h"
#include "file_access.h"
#include "grib2_command.h"
#include "index_command.h"
#include "lci_command.h"
#include "naming.h"
#include "settings.h"
#include "utf8_arguments.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using namespace zerik_tool;

// Adjacent literals join into one string, printed as it stands by fputs, so a percent sign needs
// no doubling. In the first example, pkt.bin less its last 3 characters is "pkt.", and the suffix
// .dec makes pkt..dec.
constexpr char HELP[] =
    "Usage: zerik decode [OPTIONS] FILE...   decode packets ('-': standard input)\n"
    "       zerik info [OPTIONS] FILE...     diagnose packets, write nothing\n"
    "       zerik test [OPTIONS] FILE...     check that each stream ends clean\n"
    "       zerik index [OPTIONS] FILE...    write the index of each stream's reference\n"
    "                                        intervals (FILE.zidx; -o, -c, --json, -f)\n"
    "       zerik lci N                      what an LCI selects\n"
    "       zerik lci -j J -r R [--mode M]   the LCI of a configuration\n"
    "       zerik grib2 [OPTIONS] FILE...    the GRIB2 messages of template 5.42 (CCSDS):\n"
    "                                        a line each (or --json), their values with\n"
    "                                        --format npy|csv -o OUT (-f, --files-from, -q)\n"
    "\n"
    "Coding parameters, one of:\n"
    "      --lci N              Lossless Compression Info, 0 to 255 (decimal or 0x hex):\n"
    "                           Quenby's rules, up to 32768 samples, segment = R\n"
    "  -j, --block-size J       block size J ...\n"
    "  -r, --ref-interval R     ... and reference interval R blocks: the whole\n"
    "                           stream (up to 268435456 samples), segment 64\n"
    "  -n, --bits BITS          bits per sample, 1 to 32 (16)\n"
    "      --segment-size S     zero runs end at S blocks\n"
    "      --samples N          the exact sample count, which is also the limit\n"
    "      --signed             two's-complement samples\n"
    "      --msb                samples stored most significant byte first\n"
    "      --3byte              17- to 24-bit samples stored in 3 bytes (else 4)\n"
    "      --no-preprocess      coded without the predictor\n"
    "      --restricted         the restricted set of code options (n <= 4)\n"
    "      --pad-rsi            each reference interval begins on a byte\n"
    "      --aec-flags N        libaec's flags (GRIB2's ccsdsFlags), 0 to 255\n"
    "Output (decode):\n"
    "  -o, --output FILE        the output of the one input ('-': standard output)\n"
    "  -c, --stdout             the samples of the one input to standard output\n"
    "  -d, --output-dir DIR     outputs in DIR (made if missing) under the inputs' names\n"
    "      --format F           raw (as stored: 16-bit little-endian by default), raw-be,\n"
    "                           csv, npy\n"
    "      --keep-partial       also the samples of a block cut short (Quenby's bytes)\n"
    "      --range FIRST:COUNT  COUNT samples from sample FIRST on\n"
    "      --index INDEX        the stream's index (zerik index) for --range and -T\n"
    "      --suffix SUF         names end in SUF (default .dec, .be.dec, .csv, .npy)\n"
    "  -f, --force              replace existing outputs\n"
    "  -k, --keep               keep the inputs (always so)\n"
    "  Default name: FILE less its last 3 characters, then the suffix, as Quenby\n"
    "Files:\n"
    "      --files-from LIST    the names in LIST too, one a line ('-': standard input)\n"
    "  -0, --null               ... separated by NUL bytes instead\n"
    "  -R, --recursive          a folder stands for every file below it\n"
    "Run:\n"
    "  -T, --threads N          threads (0, the default: the machine's cores); with\n"
    "                           --index, one stream's intervals in parallel\n"
    "      --strict             a stream cut short or longer than the samples fails\n"
    "      --json               one JSON object per file on standard output\n"
    "      --narrate            Quenby's console log of each file on standard output\n"
    "  -q, --quiet              no warnings, no progress bar\n"
    "  -v, --verbose            a line per file\n"
    "  -h, --help               this text\n"
    "  -V, --version            the versions\n"
    "\n"
    "Examples:\n"
    "  zerik decode --lci 34 pkt.bin              writes pkt..dec, as Quenby does\n"
    "  zerik decode -q --lci 0x22 -d out *.bin    a day's packets into out/\n"
    "  zerik decode -j 16 -r 128 -o s.raw s.aec   a libaec stream, whole\n"
    "  zerik decode --lci 34 --format csv - <pkt.bin >pkt.csv\n"
    "  zerik test --lci 34 *.bin && zerik info --json --lci 34 *.bin\n"
    "  zerik index -j 16 -r 128 s.aec && zerik decode -j 16 -r 128 --index s.aec.zidx\n"
    "        --range 5000000:1000 -o part.raw s.aec   a thousand samples from the middle\n"
    "\n"
    "Exit status: 0 all files done, 1 a file failed (named on standard error),\n"
    "2 usage error (nothing done); 130, 143 interrupted.\n";

// An interrupted batch takes its half-written outputs with it; the status
// is the shell's for a death by that signal.
extern "C" void interrupted(int signal_number)
{
    // The signal may have arrived in the middle of a stdio or memory call, so the process leaves
    // through _Exit, which runs no exit handlers or destructors. SIGINT is 2 and SIGTERM 15, hence
    // statuses 130 and 143.
    remove_temporaries();
    std::_Exit(128 + signal_number);
}

// A signal ignored when the run began (nohup's SIGHUP, SIGINT for a job
// started in the background) stays ignored.
void remove_temporaries_when_interrupted()
{
#if defined(_WIN32)
    // std::signal tells the earlier handler only by replacing it, so the handler is installed
    // first and SIG_IGN is put back where it was found.
    for (const int signal_number : {SIGINT, SIGTERM})
        if (std::signal(signal_number, interrupted) == SIG_IGN)
            std::signal(signal_number, SIG_IGN);
#else
    // Value-initialised, so sa_flags is 0.
    struct sigaction action {
    };
    action.sa_handler = interrupted;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {
        };
        // With a null new action sigaction only reports the present one, so an ignored signal is
        // never handled, even briefly.
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal_number, &action, nullptr);
    }
#endif
}

// Returns the exit status so that callers can return the call itself. Status 2 promises that
// nothing was done, so this must be used only before any output or directory is made.
int usage_error(const std::string &reason)
{
    std::fprintf(stderr, "zerik: %s\nTry 'zerik --help' for more information.\n", reason.c_str());
    return 2;
}

// Settles everything that can be refused as a usage error before it touches the system: first the
// tasks, then the terminal test, then the stream modes, the directory and the batch.
int run_files(const run_settings &settings)
{
    std::vector<file_task> tasks;
    std::string error;
    if (!plan_tasks(settings, tasks, error))
        return usage_error(error);
    // One task is enough to decide for a whole stream, so both answers are gathered over all tasks
    // first.
    bool samples_to_stdout = false;
    bool reads_stdin = false;
    for (const file_task &task : tasks) {
        samples_to_stdout |= task.to_stdout;
        reads_stdin |= task.input == "-";
    }
    // Binary samples on a terminal help no one and may upset it.
    if (samples_to_stdout && settings.format != output_format::csv && stdout_is_terminal())
        return usage_error("standard output is a terminal: not writing samples to it "
                           "(redirect it, or give -o FILE)");
    // Must come before the first sample is written: text mode on Windows turns each 0x0A byte into
    // 0D 0A. This applies to csv as well.
    if (samples_to_stdout)
        set_stdout_binary();
    // On Windows, text mode would also alter input, joining 0D 0A into one byte and taking 0x1A as
    // the end.
    if (reads_stdin)
        set_stdin_binary();
    // Made only after the refusals above, so a usage error leaves no new directory behind. A
    // failure here is status 1, because the command line itself was valid.
    if (!settings.output_dir.empty()) {
        const std::string error_text = make_directory(settings.output_dir);
        if (!error_text.empty()) {
            std::fprintf(stderr, "zerik: %s: cannot make the directory: %s\n",
                         settings.output_dir.c_str(), error_text.c_str());
            return 1;
        }
    }
    return run_batch(settings, tasks);
}

// Sets up signals and buffering, parses, runs one command and makes sure its output got out. The
// commands return 0 or a failure status; usage errors return early with 2.
int zerik(int argc, char **argv)
{
#if defined(SIGPIPE)
    // The samples are the product: a reader of the log that goes away must
    // not stop the outputs from being written.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Installed before any command runs, so no temporary output exists yet that an interrupt could
    // leave behind.
    remove_temporaries_when_interrupted();
    // Static because standard output goes on using the buffer after this function returns, until
    // the flush at exit; a local array would be gone by then. setvbuf must come before any output
    // on the stream. Full buffering also means that code writing to standard error has to flush
    // standard output first if the order matters.
    static char out_buffer[1 << 16];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

    run_settings settings;
    std::string error;
    if (!parse_arguments(argc, argv, settings, error))
        return usage_error(error);
    int status = 0;
    // There is no default: a command kind without a case here would do nothing and exit with 0.
    switch (settings.command) {
    case command_kind::help:
        std::fputs(HELP, stdout);
        break;
    case command_kind::version:
        std::printf("zerik %s (ZerikCore %s)\n", ZERIK_TOOL_VERSION, zerik_version());
        break;
    case command_kind::lci:
        status = run_lci_command(settings);
        break;
    case command_kind::grib2:
        // Planning is separate from running so that a refusal gives status 2 before any work.
        // index below follows the same pattern.
        if (!plan_grib2(settings, error))
            return usage_error(error);
        status = run_grib2_command(settings);
        break;
    case command_kind::index:
        if (!plan_index(settings, error))
            return usage_error(error);
        status = run_index_command(settings);
        break;
    // These three share one path; the settings go along to run_batch with the command in them.
    case command_kind::decode:
    case command_kind::info:
    case command_kind::test:
        status = run_files(settings);
        break;
    }
    // With a 64 KiB buffer a short text may meet a full disk or closed pipe only here. The message
    // and status 1 are given only if nothing failed before, so an earlier failure status is kept.
    if (std::fflush(stdout) != 0 && status == 0) {
        std::fprintf(stderr, "zerik: cannot write standard output\n");
        status = 1;
    }
    return status;
}

} // namespace

#if defined(_WIN32)
// Wide arguments: the narrow ones come in the ANSI code page, which cannot
// spell most names.
int wmain(int argc, wchar_t **system_argv)
#else
int main(int argc, char **system_argv)
#endif
{
    // Comes before anything is opened. On POSIX a new file takes the lowest free descriptor, so
    // with descriptor 1 closed an opened file could become standard output and receive the
    // program's messages.
    zerik_tool::open_closed_standard_streams();
    zerik_tool::show_utf8_on_console();
    // system_argv is wide on Windows and narrow elsewhere; from here on the program sees only char
    // strings. A null result is reported with fputs and ends the run with status 1. The array is
    // not freed here, so its strings stay valid for the whole run.
    char **argv = zerik_tool::utf8_arguments(argc, system_argv);
    if (!argv) {
        std::fputs("zerik: no memory for the command line\n", stderr);
        return 1;
    }
    return zerik(argc, argv);
}

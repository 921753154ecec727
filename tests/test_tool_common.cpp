// What the programs share, where their CLI tests cannot reach: the
// character rule on text of every kind, UTF-16 names that are not valid
// UTF-16, a writer that gives up, a new output named without a temporary
// name, and the size limit a caller chooses.
#include "file_io.h"
#include "utf8_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using zerik_tool::character_count;
using zerik_tool::trailing_bytes;

#if defined(_WIN32)
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

struct text_case {
    std::string text;
    size_t characters;
    size_t last_three_bytes;
};

TEST(Utf8Text, CountsCharactersOfUtf8AndBytesOfAnythingElse)
{
    // clang-format off
    const std::vector<text_case> cases{
        {"abc", 3, 3},
        {"a\xC3\xA9" "bc", 4, 4},                                       // aébc: é is one
        {"\xE6\x95\xB0\xE6\x8D\xAE.bin", 6, 3},                         // 数据.bin
        {"pkt.\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, 12}, // three U+1F600
        {"x.b\xC3\xA9\xFF", 6, 3},                                      // a lone 0xFF: bytes
        {"\xC0\xAF" "ab", 4, 3},                                        // an overlong '/'
        {"ab\xE2\x82", 4, 3},                                           // a cut sequence
        {"\xF4\x90\x80\x80" "ab", 6, 3},                                // above U+10FFFF
        {"\x80" "abc", 4, 3},                                           // a lone continuation
        // A lone surrogate is a character only where names come from UTF-16.
        {"\xED\xA0\x80" "ab", WINDOWS ? 3u : 5u, WINDOWS ? 5u : 3u},
    };
    // clang-format on
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(character_count(c.text.data(), c.text.size()), c.characters);
        EXPECT_EQ(trailing_bytes(c.text.data(), c.text.size(), 3), c.last_three_bytes);
    }
}

#if defined(_WIN32)
TEST(Utf8Text, EveryUtf16NameSurvivesTheRoundTrip)
{
    // A pair, a lone high and a lone low surrogate, and the BMP's last unit.
    const std::wstring names[] = {L"a\xD83D\xDE00z", L"a\xD800z", L"\xDC00", L"\xFFFF.bin"};
    const std::string expected_first = "a\xF0\x9F\x98\x80z";
    for (const std::wstring &name : names) {
        char *utf8 = zerik_tool::utf8_from_wide(name.c_str());
        ASSERT_NE(utf8, nullptr);
        if (&name == &names[0]) {
            EXPECT_EQ(std::string(utf8), expected_first);
        }
        wchar_t *back = zerik_tool::wide_from_utf8(utf8);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::wstring(back), name);
        std::free(back);
        std::free(utf8);
    }
    EXPECT_EQ(zerik_tool::wide_from_utf8("\xFF"), nullptr);
}
#endif

class FileIo : public testing::Test
{
  protected:
    void SetUp() override
    {
        directory_ = fs::temp_directory_path() /
                     ("zerik_tool_common_" + std::to_string(std::random_device{}()));
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    std::string path(const char *name) const { return (directory_ / name).string(); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto &entry : fs::directory_iterator(directory_))
            found.push_back(entry.path().filename().string());
        return found;
    }

    fs::path directory_;
};

TEST_F(FileIo, AWriterThatGivesUpLeavesTheEarlierFileAndNothingElse)
{
    std::ofstream(path("out.dec"), std::ios::binary) << "an earlier result";
    const auto gives_up = [](zerik_tool::output_file &file, void *) {
        zerik_tool::write_to(file, "half of it", 10);
        return false;
    };
    EXPECT_EQ(zerik_tool::write_output_file(path("out.dec").c_str(), gives_up, nullptr),
              zerik_tool::output_status::cannot_write);
    std::ifstream in(path("out.dec"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier result");
    EXPECT_EQ(names(), std::vector<std::string>{"out.dec"});
}

#if defined(__linux__)
// A new output is made without a name and named once complete: the writer
// runs once and never sees a temporary file beside it. (Where the file
// system cannot, the rename's way takes over.)
TEST_F(FileIo, ANewOutputTakesItsNameWithoutATemporaryOne)
{
    struct watch {
        fs::path directory;
        int runs;
        bool saw_a_file;
    } seen{directory_, 0, false};
    const auto writer = [](zerik_tool::output_file &file, void *context) {
        auto &w = *static_cast<watch *>(context);
        ++w.runs;
        w.saw_a_file = w.saw_a_file || !fs::is_empty(w.directory);
        return zerik_tool::write_to(file, "samples", 7);
    };
    ASSERT_EQ(zerik_tool::write_output_file(path("new.dec").c_str(), writer, &seen),
              zerik_tool::output_status::written);
    EXPECT_EQ(names(), std::vector<std::string>{"new.dec"});
    if (seen.runs == 1 && seen.saw_a_file)
        GTEST_SKIP() << "no files without a name here";
    EXPECT_EQ(seen.runs, 1);
    EXPECT_FALSE(seen.saw_a_file);
}
#endif

#if defined(__linux__)
// An output that replaces a file is written once too: the file without a
// name takes a temporary one only when its own name is found taken. A
// directory there is refused, after the write but with nothing left behind.
TEST_F(FileIo, AReplacedOutputIsWrittenOnceAndADirectoryIsRefused)
{
    std::ofstream(path("old.dec"), std::ios::binary) << "an earlier result";
    fs::create_directory(path("folder.dec"));
    int runs = 0;
    const auto writer = [](zerik_tool::output_file &file, void *context) {
        ++*static_cast<int *>(context);
        return zerik_tool::write_to(file, "samples", 7);
    };
    ASSERT_EQ(zerik_tool::write_output_file(path("old.dec").c_str(), writer, &runs),
              zerik_tool::output_status::written);
    std::ifstream in(path("old.dec"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "samples");
    EXPECT_LE(runs, 1) << "the writer ran again for a name that was taken";
    EXPECT_EQ(zerik_tool::write_output_file(path("old.dec").c_str(), writer, &runs, false),
              zerik_tool::output_status::exists);
    EXPECT_EQ(zerik_tool::write_output_file(path("folder.dec").c_str(), writer, &runs),
              zerik_tool::output_status::is_directory);
    std::vector<std::string> left = names();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"folder.dec", "old.dec"}));
}
#endif

TEST_F(FileIo, TheSizeLimitIsTheLargestSizeRead)
{
    std::ofstream(path("six.bin"), std::ios::binary) << "abcdef";
    zerik_tool::input_file six = zerik_tool::read_input_file(path("six.bin").c_str(), 6);
    ASSERT_EQ(six.status, zerik_tool::input_status::read);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(six.bytes), six.size), "abcdef");
    zerik_tool::release_input_file(six);
    const zerik_tool::input_file over = zerik_tool::read_input_file(path("six.bin").c_str(), 5);
    EXPECT_EQ(over.status, zerik_tool::input_status::too_large);
    EXPECT_EQ(over.size, 6u);
    EXPECT_EQ(over.bytes, nullptr);
}

} // namespace

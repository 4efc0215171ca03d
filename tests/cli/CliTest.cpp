// lindprog-cli end to end: the real program in a child process against
// simulators on pseudo-terminals, checked by what lands in the simulated
// flash, in the files and in the exit code.

#include "core/base/TextFormat.h"
#include "core/link/AdapterCommands.h"
#include "support/CliProcess.h"
#include "support/SimLink.h"
#include "support/SimPty.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <tuple>

#include <sys/stat.h>

namespace lindprog {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TCliProcess;
using test::TScratchDir;
using test::TSimPty;

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<std::uint8_t>((k * 7 + seed) ^ (k >> 8));
    return bytes;
}

std::string WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { test::TEnvPort::ClearAll(); }

    // Runs one command to its end and returns its exit code.
    int Cli(std::vector<std::string> args)
    {
        Last = std::make_unique<TCliProcess>(Dir.Path, std::move(args));
        return Last->Wait();
    }
    std::string Out() const { return Last->Out(); }
    std::string Err() const { return Last->Err(); }

    TScratchDir Dir;
    std::unique_ptr<TCliProcess> Last;
};

TEST_F(CliTest, ReadAndProgramMoveTheRegionsBytes)
{
    TSimPty sim(test::BaseScenario(), 1);
    const fs::path readFile = Dir.Path / "read.bin";
    ASSERT_EQ(Cli({"read", readFile.string()}), 0) << Err();
    EXPECT_EQ(ReadFile(readFile), sim.Sim.RegionContents(0, 0));
    EXPECT_TRUE(std::regex_search(Out(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d Successfully read 8192 bytes)")))
        << "a file gets the date: " << Out();

    const auto image = Pattern(8192, 3);
    const std::string imageFile = WriteFile(Dir.Path / "image.bin", image);
    const int powerOffsBefore = sim.Sim.RequestCount(Cmd::PowerOff);
    ASSERT_EQ(Cli({"program", "-p", "COM1", "--json", imageFile}), 0) << Err();
    EXPECT_EQ(sim.Sim.RegionContents(0, 0), image);
    EXPECT_EQ(sim.Sim.RequestCount(Cmd::PowerOff) - powerOffsBefore, 1);

    const auto lines = Last->JsonLines();
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> stages;
    for (const auto& line : lines)
        if (line["event"] == "progress" && (stages.empty() || stages.back() != line["stage"]))
            stages.push_back(line["stage"]);
    EXPECT_EQ(stages, (std::vector<std::string>{"Erasing", "Blank-checking", "Writing", "Verifying"}));
    const json& result = lines.back();
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["port"], "COM1");
    EXPECT_EQ(result["bytes"], 8192);
    EXPECT_EQ(result["message"],
              "Programming successfull: 16 blocks written, 16 verified, CRC32 = " + result["crc32"].get<std::string>());
}

TEST_F(CliTest, EveryCommandsJsonOutputIsJsonLines)
{
    TSimPty sim(test::BaseScenario(), 1);
    const std::string file = WriteFile(Dir.Path / "image.bin", Pattern(8192, 1));
    const std::vector<std::vector<std::string>> commands{{"ports"},
                                                         {"info"},
                                                         {"key"},
                                                         {"detect"},
                                                         {"read", (Dir.Path / "read.bin").string()},
                                                         {"write", file},
                                                         {"verify", file},
                                                         {"program", file},
                                                         {"erase"},
                                                         {"blank-check"},
                                                         {"unlock"},
                                                         {"read", "-p", "COM9", "x.bin"}};
    for (auto args : commands) {
        args.push_back("--json");
        Cli(args);
        const auto lines = Last->JsonLines();
        ASSERT_FALSE(lines.empty()) << args[0];
        const std::string last = lines.back().value("event", "");
        EXPECT_TRUE(last == "result" || last == args[0]) << args[0] << ": " << Out();
        EXPECT_EQ(Err(), "") << args[0] << ": stdout holds everything in JSON mode";
    }
}

TEST_F(CliTest, VerifyAndBlankCheckSayWhatDiffers)
{
    TSimPty sim(test::BaseScenario(), 1);
    auto image = sim.Sim.RegionContents(0, 0);
    image[0x1234] ^= 0x40;
    const std::string changed = WriteFile(Dir.Path / "changed.bin", image);
    EXPECT_EQ(Cli({"verify", changed}), 4);
    EXPECT_NE(Out().find("Verify failed at offset 1200 (Compare error)"), std::string::npos) << Out();
    const std::string named =
        Format("Read back, the block at 0x00001200 differs first at 0x00001234: expected 0x%02X, read 0x%02X",
               image[0x1234], image[0x1234] ^ 0x40);
    EXPECT_NE(Err().find(named), std::string::npos) << Err();

    EXPECT_EQ(Cli({"blank-check", "-q"}), 4);
    EXPECT_EQ(Out(), "") << "-q prints errors only";
    EXPECT_EQ(Cli({"erase"}), 0) << Err();
    EXPECT_EQ(Cli({"blank-check", "-r", "Flash", "-d", "0"}), 0) << Err();
}

// A URI's password, in a database's place or a file name, is printed
// nowhere: not in errors, not in JSON, not in the log file.
TEST_F(CliTest, APasswordInAUriIsNeverPrinted)
{
    const std::string database = "postgresql://line:s3cret@127.0.0.1:1/units";
    const std::string log = (Dir.Path / "cli.log").string();
    const std::pair<std::vector<std::string>, int> runs[] = {
        {{"db", "stats", "--db", database}, 6},
        {{"db", "stats", "--json", "--db", database}, 6},
        {{"program", "ftp://me:s3cret@host/fw.hex", "-p", "/dev/null", "--log", log}, 5}};
    for (const auto& [args, exitCode] : runs) {
        EXPECT_EQ(Cli(args), exitCode) << args[1] << Err();
        EXPECT_EQ((Out() + Err()).find("s3cret"), std::string::npos) << Out() << Err();
        EXPECT_NE((Out() + Err()).find(args[0] == "db" ? "postgresql://line@127.0.0.1:1/units" : "me@host"),
                  std::string::npos)
            << Out() << Err();
    }
    std::ifstream logFile(log);
    const std::string logged((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("me@host"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("s3cret"), std::string::npos) << logged;
}

TEST_F(CliTest, InfoKeyAndDetectReportTheAdapter)
{
    json scenario = test::BaseScenario();
    scenario["devices"].push_back(json::parse(R"({"name": "SECOND", "voltages": 2, "regions": [
        {"name": "Code", "flags": 1, "size": 4096}, {"name": "Data\u001b[31m", "flags": 3, "size": 1024}]})"));
    scenario["start_operation"]["info"] = "Nexus\u001b[2J ready";
    scenario["jtag"] = json::parse(R"({"count": 2, "ir_length": 9, "ids": [305419896, 2882400018]})");
    TSimPty sim(scenario, 1);

    ASSERT_EQ(Cli({"info", "--json"}), 0) << Err();
    const auto lines = Last->JsonLines();
    ASSERT_EQ(lines.size(), 1u) << Out();
    const json& info = lines[0];
    EXPECT_EQ(info["identity"], scenario["identity"]);
    EXPECT_EQ(info["version"], "1.18");
    EXPECT_EQ(info["key"], "00ABCDEF");
    ASSERT_EQ(info["devices"].size(), scenario["devices"].size());
    for (std::size_t d = 0; d < scenario["devices"].size(); ++d) {
        const json& expected = scenario["devices"][d];
        const json& device = info["devices"][d];
        EXPECT_EQ(device["name"], expected["name"]);
        EXPECT_EQ(device["voltage_mask"], expected["voltages"]);
        ASSERT_EQ(device["regions"].size(), expected["regions"].size());
        for (std::size_t r = 0; r < expected["regions"].size(); ++r) {
            EXPECT_EQ(device["regions"][r]["name"], expected["regions"][r]["name"]);
            EXPECT_EQ(device["regions"][r]["size"], expected["regions"][r]["size"]);
            EXPECT_EQ(device["regions"][r]["flags"], expected["regions"][r]["flags"]);
        }
    }
    EXPECT_EQ(info["devices"][0]["voltages"], json::array({"3.3", "3+5"}));
    EXPECT_EQ(info["devices"][1]["regions"][0]["operations"], json::array({"read", "verify", "blank-check"}));

    // A person's output shows the adapter's control characters as escapes.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info"}, std::vector<std::string>{"blank-check", "-d", "1", "-r", "1"}}) {
        ASSERT_EQ(Cli(args), 0) << Err();
        EXPECT_EQ(Out().find('\x1B'), std::string::npos) << Out();
        EXPECT_NE(Out().find(args[0] == "info" ? "Region 1: Data\\x1B[31m," : "Nexus\\x1B[2J ready"), std::string::npos)
            << Out();
    }

    ASSERT_EQ(Cli({"key"}), 0);
    EXPECT_EQ(Out(), "00ABCDEF\n");

    ASSERT_EQ(Cli({"detect"}), 0) << Err();
    EXPECT_NE(Out().find("Device count: 2, total IR length: 9"), std::string::npos) << Out();
    EXPECT_NE(Out().find("Device 2 ID: ABCDEF12"), std::string::npos) << Out();
    ASSERT_EQ(Cli({"detect", "--json"}), 0) << Err();
    EXPECT_NE(Out().find(R"("jtag","v":1,"port":"COM1","count":2,"ir_length":9,"ids":["0x12345678","0xABCDEF12"])"),
              std::string::npos);
}

TEST_F(CliTest, UpdateFirmwareHandsEveryPageToTheBootloader)
{
    json scenario = test::BaseScenario();
    scenario["mode"] = 1;
    TSimPty sim(scenario, 1);
    const auto image = Pattern(2 * 2056, 9);
    const std::string file = WriteFile(Dir.Path / "firmware.bin", image);
    ASSERT_EQ(Cli({"update-firmware", file}), 0) << Out() << Err();
    const auto pages = sim.Sim.ReceivedPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(std::equal(pages[0].begin(), pages[0].end(), image.begin()));
    EXPECT_TRUE(std::equal(pages[1].begin(), pages[1].end(), image.begin() + 2056));

    EXPECT_EQ(Cli({"update-firmware", WriteFile(Dir.Path / "short.bin", Pattern(100, 1))}), 5);
    EXPECT_NE(Err().find("Invalid file size"), std::string::npos) << Err();

    // The adapter lost half way through is a lost adapter, not a refusal.
    scenario["vanish_after"] = 6;
    TSimPty vanishing(scenario, 2);
    EXPECT_EQ(Cli({"update-firmware", "-p", "COM2", file}), 2) << Out() << Err();
}

TEST_F(CliTest, WrongInputIsRefusedBeforeAnOperationStarts)
{
    json scenario = test::BaseScenario();
    scenario["devices"][0]["regions"].push_back(json::parse(R"({"name": "Shadow row", "flags": 3, "size": 1024})"));
    TSimPty sim(scenario, 1);
    EXPECT_EQ(Cli({"read", "-p", "COM7", (Dir.Path / "x.bin").string()}), 2);
    EXPECT_NE(Err().find("COM1 ("), std::string::npos) << "the error lists the ports: " << Err();
    EXPECT_EQ(Cli({"info", "-p", (Dir.Path / "no-such-tty").string()}), 2);

    EXPECT_EQ(Cli({"erase", "-r", "Boot"}), 1);
    EXPECT_NE(Err().find("its regions: 0 'Flash'"), std::string::npos) << Err();
    EXPECT_EQ(Cli({"erase", "-V", "5.0"}), 1);
    EXPECT_NE(Err().find("it offers: 3.3, 3+5"), std::string::npos) << Err();

    const std::string shortFile = WriteFile(Dir.Path / "short.bin", Pattern(8000, 1));
    EXPECT_EQ(Cli({"write", shortFile}), 5);
    EXPECT_EQ(Cli({"verify", (Dir.Path / "missing.bin").string()}), 5);
    EXPECT_EQ(Cli({"write", "-r", "Shadow row", shortFile}), 1);
    EXPECT_NE(Err().find("write erases first; region 'Shadow row' cannot be erased"), std::string::npos) << Err();
    EXPECT_EQ(sim.Sim.RequestCount(Cmd::StartOperation), 0);

    EXPECT_EQ(Cli({"write", "--pad", shortFile}), 0) << Err();

    EXPECT_EQ(Cli({"read", "-p", "COM1", "-p", sim.Sim.SlavePath(), "out.bin"}), 1);
    // Two paths ending in the same name would give one file for both.
    fs::create_directories(Dir.Path / "a");
    fs::create_directories(Dir.Path / "b");
    TSimPty second(test::BaseScenario(), 2);
    fs::create_symlink(sim.Sim.SlavePath(), Dir.Path / "a" / "port");
    fs::create_symlink(second.Sim.SlavePath(), Dir.Path / "b" / "port");
    EXPECT_EQ(Cli({"read", "-p", (Dir.Path / "a" / "port").string(), "-p", (Dir.Path / "b" / "port").string(),
                   (Dir.Path / "img.{port}.bin").string()}),
              1);
    EXPECT_NE(Err().find("would both read into"), std::string::npos) << Err();
    EXPECT_EQ(Cli({"frobnicate"}), 1);
    EXPECT_EQ(Cli({"programm", "x.hex"}), 1);
    EXPECT_NE(Err().find("unknown command 'programm'; did you mean 'program'?"), std::string::npos) << Err();
    EXPECT_EQ(Cli({"job", "--help"}), 0) << "a group's help lists its commands";
    EXPECT_NE(Out().find("lindprog-cli job check"), std::string::npos) << Out();
    EXPECT_EQ(Cli({"db"}), 1);
    EXPECT_NE(Err().find("lindprog-cli db export"), std::string::npos) << Err();
    EXPECT_EQ(Cli({"erase", "--jtag-delay", "3"}), 1);
}

TEST_F(CliTest, FilesThatCannotBeReadFailBeforeAnyPortIsOpened)
{
    const std::string fifo = (Dir.Path / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::tuple<std::string, std::string, int, std::string> cases[] = {
        {"program", "/proc/self/mem", 5, "Cannot read file \"/proc/self/mem\". Input/output error"},
        {"write", "/dev/zero", 5, "Cannot open file \"/dev/zero\". Not a regular file"},
        {"write", fifo, 5, "Cannot open file \"" + fifo + "\". Not a regular file"},
        {"read", "", 1, "read takes a FILE, not an empty name"},
        {"read", "out/", 1, "read needs a FILE to create, not the folder 'out/'"}};
    for (const auto& [command, file, exit, error] : cases) {
        // A blocking open of the FIFO would wait for a writer for ever.
        Last = std::make_unique<TCliProcess>(Dir.Path, std::vector<std::string>{command, "-p", "COM1", file});
        EXPECT_EQ(Last->Wait(std::chrono::seconds(10)), exit) << file;
        EXPECT_NE(Err().find(error), std::string::npos) << Err();
    }
}

TEST_F(CliTest, JsonLinesStayJsonWhateverTheNamesHold)
{
    // Quote, backslash, newline, a control byte and a byte above 0x7F.
    const std::string odd = "A\"B\\C\nD\u0001E\u00e4";
    json scenario = test::BaseScenario();
    scenario["devices"][0]["name"] = odd;
    scenario["devices"][0]["regions"][0]["name"] = odd;
    TSimPty sim(scenario, 1);
    // A file name that is no UTF-8.
    const std::string file = (Dir.Path / "image\xE4.bin").string();
    using TArgs = std::vector<std::string>;
    for (const TArgs& args :
         {TArgs{"read", "--json", file}, TArgs{"program", "--json", file}, TArgs{"info", "--json"}}) {
        ASSERT_EQ(Cli(args), 0) << Err();
        const auto lines = Last->JsonLines();
        ASSERT_FALSE(lines.empty()) << args[0];
        for (const auto& line : lines)
            EXPECT_EQ(line.value("v", 0), 1) << line;
    }
    EXPECT_EQ(Last->JsonLines()[0]["devices"][0]["regions"][0]["name"], odd);
}

TEST_F(CliTest, ImageFilesLandAtTheirBaseAndReadsWriteTheNamedFormat)
{
    TSimPty sim(test::BaseScenario(), 1);
    const auto data = Pattern(1000, 11);
    const std::string raw = WriteFile(Dir.Path / "data.bin", data);
    const std::string hex = (Dir.Path / "image.hex").string();
    ASSERT_EQ(std::system(("objcopy -I binary -O ihex --change-addresses 0x8000000 " + raw + " " + hex).c_str()), 0);

    // The image starts at 0x8000000, so with the region at 0x7FFF000 it lands 0x1000 in.
    ASSERT_EQ(Cli({"program", hex, "--base", "0x7FFF000"}), 0) << Err();
    std::vector<std::uint8_t> expected(8192, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin() + 0x1000);
    EXPECT_EQ(sim.Sim.RegionContents(0, 0), expected);
    EXPECT_NE(Out().find("Loaded 1000 bytes in 1 segments [08000000-080003E7]"), std::string::npos) << Out();

    const fs::path srec = Dir.Path / "out.srec";
    ASSERT_EQ(Cli({"read", "--base", "0x7FFF000", srec.string()}), 0) << Err();
    const fs::path back = Dir.Path / "back.bin";
    ASSERT_EQ(std::system(("objcopy -I srec -O binary " + srec.string() + " " + back.string()).c_str()), 0);
    EXPECT_EQ(ReadFile(back), expected);
    EXPECT_EQ(ReadFile(srec).at(0), 'S');

    // Outside the region, a bad record, --base on raw bytes: refused before any operation starts.
    const int starts = sim.Sim.RequestCount(Cmd::StartOperation);
    EXPECT_EQ(Cli({"verify", hex, "--base", "0x8000100"}), 5);
    EXPECT_NE(Err().find("below the base"), std::string::npos) << Err();
    const auto hexBytes = ReadFile(hex);
    std::string text(hexBytes.begin(), hexBytes.end());
    text[12] = text[12] == '0' ? '1' : '0';
    std::ofstream(Dir.Path / "bad.hex") << text;
    EXPECT_EQ(Cli({"write", (Dir.Path / "bad.hex").string()}), 5);
    EXPECT_NE(Err().find("line 1"), std::string::npos) << Err();
    EXPECT_EQ(Cli({"write", raw, "--base", "0"}), 1);
    EXPECT_EQ(Cli({"read", "--base", "0xFFFFF800", (Dir.Path / "high.hex").string()}), 5);
    EXPECT_NE(Err().find("beyond the 4 GiB"), std::string::npos) << Err();
    // Without --base the image's own addresses give one only when all of it fits there.
    const std::string far = (Dir.Path / "far.hex").string();
    ASSERT_EQ(std::system(("objcopy -I binary -O ihex --change-addresses 0x8001F00 " + raw + " " + far).c_str()), 0);
    EXPECT_EQ(Cli({"verify", far}), 1);
    EXPECT_NE(Err().find("holds addresses 0x08001F00-0x080022E7; region 'Flash' holds 0x2000 bytes"), std::string::npos)
        << Err();
    EXPECT_EQ(sim.Sim.RequestCount(Cmd::StartOperation), starts);
    ASSERT_EQ(Cli({"program", hex}), 0) << Err();
    EXPECT_NE(Out().find("base 0x08000000 (from the image)"), std::string::npos) << Out();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), sim.Sim.RegionContents(0, 0).begin()));
}

// The default output tells the connection once and each stage's result, -v
// every line as the window's log has it, the log file every line whatever
// the screen shows.
TEST_F(CliTest, EachLevelShowsItsShareOfTheLog)
{
    TSimPty sim(test::BaseScenario(), 1);
    const std::string raw = WriteFile(Dir.Path / "data.bin", Pattern(512, 2));
    const std::string hex = (Dir.Path / "image.hex").string();
    ASSERT_EQ(std::system(("objcopy -I binary -O ihex " + raw + " " + hex).c_str()), 0);
    const auto count = [](const std::string& text, const std::string& line) {
        std::size_t found = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++found;
        return found;
    };
    const fs::path log = Dir.Path / "run.log";
    ASSERT_EQ(Cli({"program", hex, "--log", log.string()}), 0) << Err();
    EXPECT_EQ(count(Out(), "Starting operation"), 1u) << Out();
    EXPECT_EQ(count(Out(), " device..."), 0u) << Out();
    EXPECT_EQ(count(Out(), "blocks left out"), 0u) << Out();
    EXPECT_TRUE(std::regex_search(
        Out(), std::regex(R"(Blank check OK, 7680 bytes checked.*\n.* Programming successfull: 1 blocks written, 1 )"
                          R"(verified, 15 proven blank, CRC32 = [0-9A-F]{8}\n$)")))
        << Out();
    std::ifstream logFile(log);
    const std::string logged{std::istreambuf_iterator<char>(logFile), std::istreambuf_iterator<char>()};
    EXPECT_EQ(count(logged, "Starting operation"), 5u) << logged;

    ASSERT_EQ(Cli({"program", hex, "-v"}), 0) << Err();
    EXPECT_EQ(count(Out(), "Starting operation"), 5u) << Out();
    EXPECT_EQ(count(Out(), "erased blocks left out"), 2u) << Out();
    ASSERT_EQ(Cli({"program", hex, "-q"}), 0) << Err();
    EXPECT_EQ(Out(), "");
}

// bash completes -d and -r to what the adapter of -p offers and -p to the
// ports there are; without a port -r offers nothing, not the folder's files.
TEST_F(CliTest, CompletionOffersTheAdaptersNames)
{
    json scenario = test::BaseScenario();
    scenario["devices"].push_back(json::parse(R"({"name": "SECOND", "voltages": 1, "regions": [
        {"name": "Code flash", "flags": 7, "size": 4096}, {"name": "Data flash", "flags": 7, "size": 1024}]})"));
    TSimPty sim(scenario, 1);
    ASSERT_EQ(Cli({"completion", "bash"}), 0);
    const fs::path script = Dir.Path / "completion.bash", replies = Dir.Path / "replies.txt";
    std::ofstream(script) << Out();
    const auto complete = [&](const std::string& words) {
        const std::string command = "cd " + Dir.Path.string() +
                                    " && PATH=" + fs::path(LINDPROG_CLI_PATH).parent_path().string() +
                                    ":$PATH XDG_CONFIG_HOME=" + Dir.Path.string() + " bash -c 'source " +
                                    script.string() + "; COMP_WORDS=(lindprog-cli " + words +
                                    "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _lindprog_cli; printf \"%s\\n\" "
                                    "\"${COMPREPLY[@]}\"' > " +
                                    replies.string();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const auto bytes = ReadFile(replies);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(complete("read -p COM1 -r \"\""), "Flash\n");
    EXPECT_EQ(complete("read -p COM1 -d 1 -r \"\""), "Code flash\nData flash\n");
    EXPECT_EQ(complete("read -p COM1 -d S"), "SECOND\n");
    EXPECT_EQ(complete("read -r \"\""), "\n");
    EXPECT_NE(complete("read -p \"\"").find("COM1\n"), std::string::npos);
}

TEST_F(CliTest, ADashReadsToStdoutAndWritesFromStdin)
{
    TSimPty sim(test::BaseScenario(), 1);
    const auto original = sim.Sim.RegionContents(0, 0);
    ASSERT_EQ(Cli({"read", "-"}), 0) << Err();
    EXPECT_EQ(Out(), std::string(original.begin(), original.end()));
    EXPECT_NE(Err().find("Successfully read 8192 bytes"), std::string::npos) << "the log goes to stderr: " << Err();
    ASSERT_EQ(Cli({"read", "-", "--format", "hex", "--base", "0x8000000"}), 0) << Err();
    const fs::path hex = Dir.Path / "original.hex";
    std::ofstream(hex) << Out();
    const auto image = Pattern(8192, 4);
    Last = std::make_unique<TCliProcess>(Dir.Path, std::vector<std::string>{"write", "-"},
                                         WriteFile(Dir.Path / "image.bin", image));
    ASSERT_EQ(Last->Wait(), 0) << Err();
    EXPECT_EQ(sim.Sim.RegionContents(0, 0), image);
    Last = std::make_unique<TCliProcess>(
        Dir.Path, std::vector<std::string>{"program", "-", "--format", "hex", "--base", "0x8000000"}, hex);
    ASSERT_EQ(Last->Wait(), 0) << Err();
    EXPECT_EQ(sim.Sim.RegionContents(0, 0), original);
}

TEST_F(CliTest, InterruptStopsAfterTheCurrentBlock)
{
    json scenario = test::BaseScenario();
    scenario["devices"][0]["regions"][0]["size"] = 2 * 1024 * 1024;
    sim::TSimOptions paced;
    paced.Pace = true;
    TSimPty sim(scenario, 1, paced);
    const fs::path file = Dir.Path / "big.bin";
    TCliProcess cli(Dir.Path, {"read", file.string()});
    ASSERT_TRUE(sim.Sim.WaitForRequests(40, std::chrono::seconds(20)));
    cli.Signal(SIGINT);
    const int readsAtSignal = sim.Sim.RequestCount(Cmd::ReadBlock);
    EXPECT_EQ(cli.Wait(std::chrono::seconds(10)), 130) << cli.Err();
    EXPECT_LE(sim.Sim.RequestCount(Cmd::ReadBlock) - readsAtSignal, 1);
    EXPECT_EQ(sim.Sim.RequestCount(Cmd::PowerOff), 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(cli.Out().find("Canceled"), std::string::npos) << cli.Out();
}

// What scripts rely on when a read goes wrong: a refused block fails the read
// and leaves no file unless errors are to be ignored, and a port that goes
// away mid-read is a lost adapter.
TEST_F(CliTest, ReadErrorsAndAVanishedPortGiveTheirExitCodes)
{
    json failing = test::BaseScenario();
    failing["devices"][0]["regions"][0]["read_errors"] = json::parse(R"([{"offset": 1024, "times": 2, "status": 13}])");
    json vanishing = test::BaseScenario();
    vanishing["vanish_after"] = 12;
    const std::tuple<json, std::vector<std::string>, int, const char*> cases[] = {
        {failing, {}, 3, nullptr},
        {failing, {"--ignore-read-errors"}, 0, "Block read error count: 1"},
        {vanishing, {}, 2, nullptr}};
    for (const auto& [scenario, extra, exitCode, logged] : cases) {
        TSimPty sim(scenario, 1);
        const fs::path file = Dir.Path / "read.bin";
        fs::remove(file);
        std::vector<std::string> args{"read", file.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(Cli(args), exitCode) << Out() << Err();
        EXPECT_EQ(fs::exists(file), exitCode == 0);
        if (logged) {
            EXPECT_NE(Out().find(logged), std::string::npos) << Out();
        }
    }
}

TEST_F(CliTest, OneFailingAdapterOfThreeFailsAlone)
{
    const auto image = Pattern(8192, 5);
    const std::string file = WriteFile(Dir.Path / "image.bin", image);
    json failing = test::BaseScenario();
    failing["faults"] = json::parse(R"([{"command": 162, "kind": "status", "status": 17, "skip": 3}])");
    sim::TSimOptions paced;
    paced.Pace = true;
    TSimPty first(test::BaseScenario(), 1, paced);
    TSimPty second(failing, 2, paced);
    TSimPty third(test::BaseScenario(), 3, paced);

    EXPECT_EQ(Cli({"program", "-p", "COM1", "-p", "COM2", "-p", "COM3", file}), 3) << Err();
    EXPECT_EQ(first.Sim.RegionContents(0, 0), image);
    EXPECT_EQ(third.Sim.RegionContents(0, 0), image);
    EXPECT_NE(second.Sim.RegionContents(0, 0), image);
    EXPECT_NE(Out().find("COM2: "), std::string::npos);
    EXPECT_NE(Out().find("Write failed at offset 600 (Device write error)"), std::string::npos) << Out();
    EXPECT_NE(Err().find("COM2: Write failed at offset 0x00000600 (Device write error)"), std::string::npos) << Err();
    // The summary: one row per adapter.
    EXPECT_NE(Out().find("COM1  ok"), std::string::npos) << Out();
    EXPECT_TRUE(std::regex_search(Out(), std::regex("COM2  FAILED +3 .* Write failed at offset 0x00000600"))) << Out();
    EXPECT_NE(Out().find("COM3  ok"), std::string::npos) << Out();
}

} // namespace
} // namespace lindprog

#include "core/base/Stm32Crc.h"
#include "core/base/TextFormat.h"
#include "core/production/JobPlan.h"
#include "support/OpsHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

namespace lindprog {
namespace {

using test::TOpsRig;
using test::TScratchDir;

// Four bytes DE AD BE EF at 0 and at 0x100.
constexpr const char* HexAt0 = ":04000000DEADBEEFC4\n:00000001FF\n";
constexpr const char* HexAt100 = ":04010000DEADBEEFC3\n:00000001FF\n";

std::string Write(const TScratchDir& dir, const std::string& name, const std::string& text)
{
    const auto path = dir.Path / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

nlohmann::json TwoRegions()
{
    auto scenario = test::BaseScenario();
    scenario["devices"][0]["regions"] = nlohmann::json::parse(R"([
      {"name": "Code", "flags": 15, "size": 1024},
      {"name": "Data", "flags": 15, "size": 16, "contents": [{"offset": 0, "text": "CALIBRATION-0042"}]}])");
    return scenario;
}

TDeviceTarget Catalogue()
{
    return {0, "TESTCHIP", {{"Code", 1024, 15}, {"Data", 16, 15}}, {{"3.3 V", 1, "3.3"}}, 1};
}

struct TErrorCase {
    const char* Name;
    const char* Steps;   // the job after its top level
    const char* Message; // what the error reads after "<file>: "
};

TEST(Job, ErrorsNameTheFileTheStepAndTheKey)
{
    const TErrorCase cases[] = {
        {"unknown key",
         "[[step]]\nregion = 0\noperation = \"erase\"\n[[step]]\nregion = 0\noperation = "
         "\"erase\"\nimgae = \"a.hex\"\n",
         "step[2].imgae: unknown key"},
        {"mistyped key, named before the key it stands for is missed",
         "[[step]]\nregion = 0\noperation = \"erase\"\n[serial]\nregion = 0\noffset = 16\nfromat = \"u32le\"\n",
         "serial.fromat: unknown key; did you mean 'format'?"},
        {"missing image", "[[step]]\nregion = \"Code\"\noperation = \"program\"\nimage = \"none.hex\"\n",
         "step[1].image: "},
        {"image outside the region",
         "[[step]]\nregion = \"Data\"\noperation = \"write\"\nimage = \"high.hex\"\nbase = 0\n", "step[1].image: "},
        {"bad serial format",
         "[[step]]\nregion = 0\noperation = \"program\"\nimage = \"fw.hex\"\n[serial]\nregion = 0\noffset = "
         "16\nformat = \"u24le\"\n",
         "serial.format: unknown format 'u24le'"},
        {"serial past the region",
         "[[step]]\nregion = 0\noperation = \"program\"\nimage = \"fw.hex\"\n[serial]\nregion = 0\noffset = "
         "1022\nformat = \"ascii-dec:6\"\n",
         "serial.offset: 6 bytes at 0x3FE run past the end of region 'Code'"},
        {"wrong CRC", "[[step]]\nregion = 0\noperation = \"program\"\nimage = \"fw.hex\"\nexpect_crc = 0x1234\n",
         "step[1].expect_crc: region 'Code' holds CRC32 = "},
        {"operation", "[[step]]\nregion = 1\noperation = \"flash\"\n", "step[1].operation: unknown operation"},
    };
    TScratchDir dir;
    Write(dir, "fw.hex", HexAt0);
    Write(dir, "high.hex", HexAt100);
    for (const auto& c : cases) {
        const std::string path = Write(dir, "job.toml", std::string("name = \"board\"\n") + c.Steps);
        try {
            const TJob job = LoadJob(path);
            ResolveJob(job, ReadJobImages(job), Catalogue());
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const TJobError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(path + ": " + c.Message, 0), 0u)
                << c.Name << ": " << error.what();
        }
    }
}

// A line's server is named as it is, not as a file beside the job, and the
// plan shows it without its password.
TEST(Job, AServersDatabaseIsKeptAsGivenAndShownWithoutItsPassword)
{
    TScratchDir dir;
    Write(dir, "fw.hex", HexAt0);
    const TJob job = LoadJob(Write(dir, "job.toml",
                                   "name = \"board\"\n[[step]]\nregion = 0\noperation = \"program\"\nimage = "
                                   "\"fw.hex\"\n[serial]\nregion = 0\noffset = 16\nformat = \"u32le\"\n"
                                   "db = \"postgresql://line:s3cret@db.local/units\"\n"));
    EXPECT_EQ(JobDatabasePath(job), "postgresql://line:s3cret@db.local/units");
    const std::string plan = JobCheckText(job, ReadJobImages(job));
    EXPECT_NE(plan.find("database postgresql://line@db.local/units\n"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("s3cret"), std::string::npos) << plan;
}

// Program the code flash with an image and a serial number, verify the data
// flash, compare the code flash: one plan on one connection.
TEST(Job, RunsSeveralRegionsAsOnePlan)
{
    TScratchDir dir;
    Write(dir, "fw.hex", HexAt0);
    Write(dir, "data.bin", "CALIBRATION-0042");
    const TJob job = LoadJob(Write(dir, "job.toml", R"(name = "board"
device = "TESTCHIP"
[[step]]
region = "Code"
operation = "program"
image = "fw.hex"
[[step]]
region = "Data"
operation = "verify"
image = "data.bin"
[[step]]
region = "Code"
operation = "compare"
image = "fw.hex"
[serial]
region = "Code"
offset = 0x10
format = "u32be"
start = 100000
)"));
    EXPECT_EQ(JobDatabasePath(job), (dir.Path / "job.db").string()) << "beside the job unless it names one";
    TOpsRig rig(TwoRegions());
    rig.Connect();
    TResolvedJob resolved = ResolveJob(job, ReadJobImages(job), ReadJobCatalogue(job, rig.Session));
    resolved.SetSerial(100017);
    const TPlanOutcome& outcome = rig.Run(resolved.Plan());

    EXPECT_TRUE(outcome.Succeeded());
    const std::vector<TStepResult> results = resolved.Results(outcome);
    for (const TStepResult& result : results)
        EXPECT_TRUE(result.Passed) << result.Title << ": " << result.Line;
    std::vector<std::uint8_t> expected(1024, 0xFF);
    const std::uint8_t image[] = {0xDE, 0xAD, 0xBE, 0xEF}, serial[] = {0x00, 0x01, 0x86, 0xB1}; // 100017
    std::copy(std::begin(image), std::end(image), expected.begin());
    std::copy(std::begin(serial), std::end(serial), expected.begin() + 0x10);
    EXPECT_EQ(rig.Link.Sim.RegionContents(0, 0), expected);
    // The program step's line says what the whole step did, not its last stage.
    EXPECT_EQ(results[0].Line, "Programming successfull: 1 blocks written, 1 verified, 1 proven blank, CRC32 = " +
                                   Format("%.08X", CrcUpdateBytes(CrcStart, expected)));
    // erase, blank check, write, verify, blank check of the rest; verify; read
    EXPECT_EQ(rig.Count(Cmd::StartOperation), 7);
    EXPECT_EQ(rig.Count(Cmd::WriteBlock), 1) << "only the block holding data";
    // What a station shows while a stage runs: its step, and how far the step is.
    const std::tuple<std::size_t, int, std::string, int> progress[] = {{1, 0, "step 1 program", 0},
                                                                       {3, 50, "step 1 program", 50},
                                                                       {5, 100, "step 1 program", 100},
                                                                       {6, 40, "step 2 verify", 40},
                                                                       {8, 0, "", 0}};
    for (const auto& [stage, percent, title, stepPercent] : progress) {
        EXPECT_EQ(resolved.StepProgress(stage, percent).Title, title) << stage;
        EXPECT_EQ(resolved.StepProgress(stage, percent).Percent, stepPercent) << stage;
    }
}

// An image that fills every block of its region leaves no erased block to
// prove blank: the step passes without that check.
TEST(Job, AProgramStepWhoseImageFillsTheRegionPassesWithoutAnEmptyBlankCheck)
{
    TScratchDir dir;
    Write(dir, "data.bin", "CALIBRATION-0043");
    const TJob job = LoadJob(Write(dir, "job.toml", R"(name = "board"
device = "TESTCHIP"
[[step]]
region = "Data"
operation = "program"
image = "data.bin"
)"));
    TOpsRig rig(TwoRegions());
    rig.Connect();
    TResolvedJob resolved = ResolveJob(job, ReadJobImages(job), ReadJobCatalogue(job, rig.Session));
    const TPlanOutcome& outcome = rig.Run(resolved.Plan());

    const TStepResult result = resolved.Results(outcome).at(0);
    EXPECT_TRUE(outcome.Succeeded() && result.Passed) << result.Line;
    EXPECT_EQ(rig.Count(Cmd::StartOperation), 4) << "erase, blank check, write, verify";
    EXPECT_EQ(result.Line.rfind("Programming successfull: 1 blocks written, 1 verified, CRC32 = ", 0), 0u)
        << result.Line;
}

TEST(Job, CompareNamesEachDifferenceWithBothValues)
{
    TScratchDir dir;
    Write(dir, "data.bin", "CALIBRATION-0042");
    const TJob job = LoadJob(Write(dir, "job.toml", R"(name = "board"
[[step]]
region = "Data"
operation = "compare"
image = "data.bin"
)"));
    TOpsRig rig(TwoRegions());
    rig.Link.Sim.SetRegionContents(0, 1, std::vector<std::uint8_t>{'c', 'A', 'L', 0xFF}, 0);
    rig.Link.Sim.SetRegionContents(0, 1, std::vector<std::uint8_t>{'1'}, 15);
    rig.Connect();
    TResolvedJob resolved = ResolveJob(job, ReadJobImages(job), ReadJobCatalogue(job, rig.Session));
    const auto results = resolved.Results(rig.Run(resolved.Plan()));

    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].Passed);
    ASSERT_TRUE(results[0].Diff);
    EXPECT_EQ(results[0].Diff->Ranges, (std::vector<TDifferenceRange>{{0, 1}, {3, 4}, {15, 16}}));
    EXPECT_EQ(results[0].Report[5], "  at 0x00000003: expected 49, read FF");
}

} // namespace
} // namespace lindprog

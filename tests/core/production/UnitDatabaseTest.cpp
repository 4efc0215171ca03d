#include "core/production/UnitDatabase.h"

#include "core/base/TextFormat.h"
#include "core/production/PgUnitDatabase.h"
#include "core/production/SqliteUnitDatabase.h"
#include "core/production/UnitReport.h"
#include "support/PgServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <limits>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

namespace lindprog {
namespace {

constexpr std::uint64_t Largest = std::numeric_limits<std::uint32_t>::max();

TUnitRecord Unit(const TSerialLease& lease, bool passed)
{
    TUnitRecord unit;
    unit.Started = unit.Ended = UtcTimestamp(std::chrono::system_clock::now());
    unit.Job = lease.Series;
    unit.Serial = lease.Number;
    unit.Passed = passed;
    unit.ExitCode = passed ? 0 : 3;
    unit.FailedStep = passed ? "" : "step 2 write";
    unit.Message = passed ? "" : "Write failed at offset 200 (Device write error, retry)";
    return unit;
}

// Each child process reserves and records `units` passing units.
pid_t SpawnStation(const std::string& where, int units)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 0;
        try {
            const auto owned = OpenUnitDatabase(where);
            auto& db = *owned;
            for (int k = 0; k < units; ++k) {
                const TSerialLease lease = db.ReserveSerial("board", 1, 1, Largest);
                db.RecordUnit(Unit(lease, true), lease);
            }
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    return child;
}

// Every rule of the pool holds the same in a station's file and on a line's
// server.
class UnitDatabase : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            LINDPROG_NEEDS_PG();
        Where = GetParam() ? test::FreshPgDatabase() : (Dir.Path / "units.db").string();
    }
    std::unique_ptr<TUnitDatabase> Open() const { return OpenUnitDatabase(Where); }

    test::TScratchDir Dir;
    std::string Where;
};

INSTANTIATE_TEST_SUITE_P(Kinds, UnitDatabase, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Postgres" : "Sqlite"; });

TEST_P(UnitDatabase, AFailedUnitsNumberIsReusedFirst)
{
    const auto owned = Open();
    auto& db = *owned;
    const TSerialLease first = db.ReserveSerial("board", 100, 5, Largest);
    const TSerialLease second = db.ReserveSerial("board", 100, 5, Largest);
    EXPECT_EQ(first.Number, 100u);
    EXPECT_EQ(second.Number, 105u);
    db.RecordUnit(Unit(first, false), first);
    const TSerialLease third = db.ReserveSerial("board", 100, 5, Largest);
    EXPECT_EQ(third.Number, 100u);
    db.RecordUnit(Unit(second, true), second);
    db.RecordUnit(Unit(third, true), third);
    EXPECT_EQ(db.ReserveSerial("board", 100, 5, Largest).Number, 110u);
    EXPECT_EQ(db.ReserveSerial("other", 7, 1, Largest).Number, 7u);

    const auto units = db.Units();
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].Message, "Write failed at offset 200 (Device write error, retry)");
    const auto newest = db.LastUnits(2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].Id, units[2].Id);
    EXPECT_EQ(newest[1].Id, units[1].Id);
    const TUnitStats stats = db.Stats();
    EXPECT_EQ(stats.Units, 3);
    EXPECT_EQ(stats.Passed, 2);
    EXPECT_EQ(stats.FailuresByStep, (std::map<std::string, std::int64_t>{{"step 2 write", 1}}));
    const std::string csv = UnitsCsv(units);
    EXPECT_NE(csv.find(",\"Write failed at offset 200 (Device write error, retry)\","), std::string::npos) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    EXPECT_EQ(nlohmann::json::parse(UnitsJsonLines(units).substr(0, UnitsJsonLines(units).find('\n')))["serial"], 100);
}

TEST_P(UnitDatabase, TwoProcessesNeverShareANumber)
{
    const pid_t stations[] = {SpawnStation(Where, 10), SpawnStation(Where, 10), SpawnStation(Where, 10)};
    for (const pid_t station : stations) {
        int status = -1;
        ASSERT_EQ(::waitpid(station, &status, 0), station);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::uint64_t> serials;
    for (const auto& unit : Open()->Units())
        serials.insert(unit.Serial.value_or(0));
    EXPECT_EQ(serials.size(), 30u);
    EXPECT_EQ(*serials.begin(), 1u);
    EXPECT_EQ(*serials.rbegin(), 30u);
}

// The owner is gone once its process is: a file's rule looks at this host's
// processes, a server's at its sessions, which end a moment after the kill.
TEST_P(UnitDatabase, AKilledOwnersNumberIsReused)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t owner = ::fork();
    if (owner == 0) {
        const auto db = Open();
        const char reserved = db->ReserveSerial("board", 1, 1, Largest).Number == 1 ? 'y' : 'n';
        (void)!::write(ready[1], &reserved, 1);
        ::pause();
        ::_exit(0);
    }
    char reserved = 0;
    ASSERT_EQ(::read(ready[0], &reserved, 1), 1);
    EXPECT_EQ(reserved, 'y');
    const auto db = Open();
    const TSerialLease second = db->ReserveSerial("board", 1, 1, Largest);
    EXPECT_EQ(second.Number, 2u) << "the owner still runs";
    db->ReturnSerial(second);
    EXPECT_EQ(db->ReserveSerial("board", 1, 1, Largest).Number, 2u) << "the owner still runs";
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    if (GetParam())
        test::WaitForSessionsGone(Where, 1);
    EXPECT_EQ(db->ReserveSerial("board", 1, 1, Largest).Number, 1u);
    ::close(ready[0]);
    ::close(ready[1]);
}

// Earlier versions kept image_crc as a number; opened now, a file or a
// server keeps it as the hex text that export shows, a CRC of decimal
// digits too, and exports the old units as it did.
TEST_P(UnitDatabase, AnOldDatabasesCrcsBecomeTheHexExportShows)
{
    const std::string oldUnits =
        "CREATE TABLE units(id %s PRIMARY KEY, started text NOT NULL, ended text NOT NULL, station text, port text, "
        "adapter text, firmware text, adapter_key text, device text, job text, job_hash text, steps text, serial "
        "bigint, image_crc bigint, result text NOT NULL, exit_code integer, failed_step text, message text, seconds "
        "double precision); INSERT INTO units(started, ended, image_crc, result) VALUES "
        "('2026-12-08T10:00:00.000Z', '2026-12-08T10:00:01.000Z', 4660, 'PASS'), "
        "('2026-12-08T10:00:02.000Z', '2026-12-08T10:00:03.000Z', 3830000000, 'PASS'), "
        "('2026-12-08T10:00:04.000Z', '2026-12-08T10:00:05.000Z', NULL, 'FAIL');";
    if (GetParam())
        TPgConnection(Where).Execute("CREATE TABLE schema_version(version integer NOT NULL); INSERT INTO "
                                     "schema_version VALUES (1); " +
                                     Format(oldUnits.c_str(), "bigserial"));
    else
        TSqlite(Where, 1000).Execute(Format(oldUnits.c_str(), "INTEGER"));
    {
        const auto db = Open();
        TUnitRecord unit = Unit({"board", 7}, true);
        unit.ImageCrc = 0x00ABCDEF;
        db->RecordUnit(unit, std::nullopt);
        const std::string csv = UnitsCsv(db->Units());
        for (const char* crc : {",00001234,PASS", ",E4492980,PASS", ",,FAIL", ",00ABCDEF,PASS"})
            EXPECT_NE(csv.find(crc), std::string::npos) << crc << " in " << csv;
    }
    std::vector<std::string> stored;
    if (GetParam()) {
        const TPgResult rows = TPgConnection(Where).Execute("SELECT image_crc FROM units ORDER BY id");
        for (int row = 0; row < rows.Rows(); ++row)
            stored.push_back(rows.Field(row, 0).value_or("null"));
    } else {
        TSqlite file(Where, 1000);
        for (TStatement rows(file, "SELECT image_crc FROM units ORDER BY id"); rows.Step();)
            stored.push_back(rows.IsNull(0) ? "null" : rows.Text(0));
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"00001234", "E4492980", "null", "00ABCDEF"}));
}

TEST(UnitDatabasePlace, APasswordIsNeverShown)
{
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://line:s3cret@db.local:5433/units", "postgresql://line@db.local:5433/units"},
        {"postgres://line:p@ss/w@db/units?sslmode=require", "postgres://line@db/units?sslmode=require"},
        {"postgresql://line@db/units?password=s3cret&connect_timeout=3",
         "postgresql://line@db/units?connect_timeout=3"},
        {"postgresql:///units?sslmode=disable&password=s3cret", "postgresql:///units?sslmode=disable"},
        {"postgresql://", "postgresql://"},
        {"/var/lib/line/units.db", "/var/lib/line/units.db"},
    };
    for (const auto& [where, shown] : cases) {
        EXPECT_EQ(WithoutPassword(where), shown) << where;
        EXPECT_EQ(IsServerDatabase(where), std::string(where).rfind("postgres", 0) == 0) << where;
    }
}

TEST(UnitDatabaseServer, ANewerSchemaIsRefusedAndImportingTwiceAddsOnce)
{
    LINDPROG_NEEDS_PG();
    const std::string uri = test::FreshPgDatabase();
    test::TScratchDir dir;
    {
        TSqliteUnitDatabase station((dir.Path / "station.db").string());
        const TSerialLease first = station.ReserveSerial("board", 500, 1, Largest);
        const TSerialLease failed = station.ReserveSerial("board", 500, 1, Largest);
        const TSerialLease third = station.ReserveSerial("board", 500, 1, Largest);
        int second = 0;
        for (const auto& [lease, passed] : {std::pair{first, true}, {failed, false}, {third, true}}) {
            TUnitRecord unit = Unit(lease, passed);
            unit.Station = "bench-1";
            unit.Started = Format("2026-12-08T10:00:0%d.000Z", second++);
            station.RecordUnit(unit, lease);
        }
        TPgUnitDatabase line(uri);
        EXPECT_EQ(line.ImportUnits(station.Units()), 3);
        EXPECT_EQ(line.ImportUnits(station.Units()), 0);
        EXPECT_EQ(line.Units().size(), 3u);
        // The pool goes on from the station's numbers: the failed unit's first.
        EXPECT_EQ(line.ReserveSerial("board", 1, 1, Largest).Number, 501u);
        EXPECT_EQ(line.ReserveSerial("board", 1, 1, Largest).Number, 503u);
    }
    TPgConnection(uri).Execute("UPDATE schema_version SET version = 3");
    try {
        TPgUnitDatabase newer(uri);
        ADD_FAILURE() << "a newer schema was taken";
    } catch (const TDatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("schema version 3; this program knows version 2"), std::string::npos)
            << error.what();
        EXPECT_FALSE(error.Lost());
    }
}

} // namespace
} // namespace lindprog

// The dev server as a process: gate answers from its config, the static folder with Range and
// HEAD, and its refusals to start. Every server here listens on an ephemeral loopback port.
#include <gtest/gtest.h>

#include "support/DevServerProcess.h"
#include "support/Process.h"
#include "support/TestEngine.h"
#include "ui/GateQuery.h"

using testing_support::TempDir;
using testing_support::DevServer;
using UI::Out::GateQuery;

namespace {

// The server replaces {port} with its actual port, while {0} and %s reach the client unchanged.
// Area 2 and build 1801 carry their own hotResUrl so that the order of precedence can be tested,
// and build 1799 is both listed and refused.
const char* kConfig = R"({
  "hotResUrl": "http://127.0.0.1:{port}/res/{0}/Android",
  "areas": [
    {"areaId": 1, "areaUrls": ["127.0.0.1:9001", "127.0.0.1:9002"], "serverState": 2,
     "configVersionUrl": "http://127.0.0.1:{port}/cfg/version_%s.json", "preloadList": ["p1"], "preloadListHigh": ["h1"]},
    {"areaId": 2, "areaUrls": [], "hotResUrl": "http://area2/"}
  ],
  "builds": [{"buildNo": 1800}, {"buildNo": 1801, "hotResUrl": "http://build1801/"}, {"buildNo": 1799}],
  "whitelist": ["vip", "a&b c"],
  "refusals": [{"buildNo": 1799, "ret": 3, "errorMessage": "维护中"}],
  "packages": "pkgs"
})";

// The folder is declared before the server and so is destroyed after it, which keeps the served
// files in place for as long as the process object exists.
class DevServerTest : public ::testing::Test {
protected:
    TempDir dir;
    // Held by pointer because the process can start only after SetUp has written the config file
    // it reads.
    std::unique_ptr<DevServer> server;
    void SetUp() override {
        dir.Write("gate.json", kConfig);
        dir.Write("pkgs/1/Android/Main/Main.version", "0123456789");
        server = std::make_unique<DevServer>(std::vector<std::string>{"--config", (dir.path() / "gate.json").string()});
        // A port of 0 means that the server did not come up; its output is then the best clue to
        // the reason.
        ASSERT_NE(server->port(), 0) << server->output();
    }
    // A failed request is reported and returns an empty value, since a fatal assertion cannot be
    // used in a function that returns one. Refusals also arrive with HTTP status 200; the ret
    // field tells them apart.
    json::Json Gate(const std::string& pathAndQuery) {
        auto res = server->Get(pathAndQuery);
        EXPECT_TRUE(res.ok) << pathAndQuery;
        if (!res.ok) return {};
        EXPECT_EQ(res.status, 200);
        return json::Json::parse(res.body);
    }
};

// A build's hotResUrl wins over the area's, which wins over the general one: build 1801 in area 2
// gets the build's address. The unknown area 77 is answered with area 1. Ret is 3 for a configured
// refusal, 1 for an unlisted build and 2 for a missing or non-numeric build number.
TEST_F(DevServerTest, GateAnswersFollowTheConfig) {
    const std::string p = "/api/gm/sys/versions?";
    const std::string port = std::to_string(server->port());
    struct Case {
        std::string query;
        int ret;
        int areaId;
        std::string hotResUrl;
        bool whitelisted;
        bool preload;
    } cases[] = {
        {"buildNo=1800&areaId=1&showPreloadList=true&t=1&platform=Android", 0, 1,
         "http://127.0.0.1:" + port + "/res/{0}/Android", false, true},
        {"buildNo=1800&areaId=1", 0, 1, "http://127.0.0.1:" + port + "/res/{0}/Android", false, false},
        {"buildNo=1800&areaId=77", 0, 1, "http://127.0.0.1:" + port + "/res/{0}/Android", false, false},
        {"buildNo=1800&areaId=2", 0, 2, "http://area2/", false, false},
        {"buildNo=1801&areaId=2", 0, 2, "http://build1801/", false, false},
        {"buildNo=1800&areaId=1&accountId=vip", 0, 1, "http://127.0.0.1:" + port + "/res/{0}/Android", true, false},
        {"buildNo=1800&areaId=1&accountId=" + GateQuery::EncodeQueryValue("a&b c"), 0, 1,
         "http://127.0.0.1:" + port + "/res/{0}/Android", true, false},
        {"buildNo=1800&areaId=1&accountId=nobody", 0, 1, "http://127.0.0.1:" + port + "/res/{0}/Android", false, false},
        {"buildNo=1799&areaId=1", 3, 0, "", false, false},
        {"buildNo=5&areaId=1", 1, 0, "", false, false},
        {"areaId=1", 2, 0, "", false, false},
        {"buildNo=x&areaId=1", 2, 0, "", false, false},
    };
    // The whitelisted name "a&b c" has to be encoded in its query, because a bare ampersand would
    // end the accountId value after "a".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto reply = Gate(p + c.query);
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(reply["ret"], c.ret);
        // A refusal carries a message but no data, so the checks on the data are skipped for it.
        if (c.ret != 0) {
            EXPECT_FALSE(reply.contains("data"));
            EXPECT_FALSE(reply["errorMessage"].get<std::string>().empty());
            continue;
        }
        auto& data = reply["data"];
        EXPECT_EQ(data["areaId"], c.areaId);
        EXPECT_EQ(data["hotResUrl"], c.hotResUrl);
        EXPECT_EQ(data["isInWhitelist"], c.whitelisted);
        EXPECT_EQ(data.contains("preloadList"), c.preload);
    }
    EXPECT_EQ(Gate(p + "buildNo=1799&areaId=1")["errorMessage"], "维护中");
}

// Runs the client's own code on both ends: it builds the query, judges the reply and reads the
// fields. A change of format on either side shows up here.
TEST_F(DevServerTest, TheLaunchersQueryIsAcceptedAndItsAnswerReads) {
    std::string base = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
    std::string url = GateQuery::StartupUrl(base, 1800, 1, 1234, std::string("vip"), "Android");
    auto res = server->Get(url.substr(base.size() - 1));
    ASSERT_TRUE(res.ok);
    auto check = GateQuery::Test({res.status < 400, res.status, "", res.body}, url);
    ASSERT_TRUE(check.accepted);
    auto info = GateQuery::ReadStartupAnswer(check.reply.data);
    EXPECT_EQ(info.areaId, 1);
    EXPECT_TRUE(info.isInWhitelist);
    EXPECT_EQ(info.serverState, 2);
    EXPECT_EQ(info.areaUrls, (std::vector<std::string>{"127.0.0.1:9001", "127.0.0.1:9002"}));
    EXPECT_EQ(info.preloadList, std::vector<std::string>{"p1"});
    EXPECT_EQ(info.configVersionUrl, "http://127.0.0.1:" + std::to_string(server->port()) + "/cfg/version_%s.json");
    // Area 2 has no area URLs: the start-up reading drops the empty list, the window keeps it.
    auto res2 = server->Get("/api/gm/sys/versions?buildNo=1800&areaId=2");
    ASSERT_TRUE(res2.ok);
    auto check2 = GateQuery::Test({true, res2.status, "", res2.body}, "u");
    // Both checks ask whether a list is present, not whether it has entries, so a present but
    // empty list counts as true.
    EXPECT_FALSE(GateQuery::ReadStartupAnswer(check2.reply.data).areaUrls);
    EXPECT_TRUE(GateQuery::ReadWindowAnswer(check2.reply.data).areaUrls);
}

// Both ends of a range are inclusive, so bytes=2-5 returns four of the ten bytes. HEAD reports the
// full length of 10 but sends no body.
TEST_F(DevServerTest, ServesThePackagesFolderWithRangeAndHead) {
    auto& c = *server;
    const std::string path = "/1/Android/Main/Main.version";
    auto full = c.Get(path);
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.body, "0123456789");

    auto part = c.Get(path, {{"Range", "bytes=2-5"}});
    ASSERT_TRUE(part.ok);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "2345");
    EXPECT_EQ(part.Header("Content-Range"), "bytes 2-5/10");

    auto tail = c.Get(path, {{"Range", "bytes=7-"}});
    ASSERT_TRUE(tail.ok);
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, "789");

    auto head = c.Head(path);
    ASSERT_TRUE(head.ok);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), "10");
    EXPECT_TRUE(head.body.empty());

    // The config file really exists one level above the packages folder, so a 404 for the plain
    // and the percent-encoded parent path shows that neither reaches it.
    for (const char* missing : {"/1/Android/Main/none.bundle", "/../gate.json", "/%2e%2e/gate.json"}) {
        SCOPED_TRACE(missing);
        auto r = c.Get(missing);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, 404);
    }
    EXPECT_EQ(server->Stop(), 0);
}

TEST_F(DevServerTest, RangesPastTheEndOfAFileAreCutToItAndUnsatisfiableOnesSayTheSize) {
    // "bytes=2-99" came back as "bytes 2-99/10" over bytes 2 to 9, and "bytes=10-" as "bytes 10-9/10".
    const std::string path = "/1/Android/Main/Main.version";
    // The file has ten bytes, so the last valid position is 9. A suffix counts from the end: -3
    // starts at 10 - 3 = 7, and -20 covers the whole file. A start at 10 or later gives 416. When
    // only one of two ranges fits, the answer is an ordinary single part.
    const struct {
        const char* range;
        int status;
        const char* contentRange;
        const char* body;
    } cases[] = {
        {"bytes=2-99", 206, "bytes 2-9/10", "23456789"},
        {"bytes=9-9", 206, "bytes 9-9/10", "9"},
        {"bytes=-20", 206, "bytes 0-9/10", "0123456789"},
        {"bytes=-3", 206, "bytes 7-9/10", "789"},
        {"bytes=3-", 206, "bytes 3-9/10", "3456789"},
        {"bytes=10-", 416, "bytes */10", ""},
        {"bytes=10-20", 416, "bytes */10", ""},
        {"bytes=12-20,30-40", 416, "bytes */10", ""},
        {"bytes=12-20,8-40", 206, "bytes 8-9/10", "89"},  // the part that fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto r = server->Get(path, {{"Range", c.range}});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.Header("Content-Range"), c.contentRange);
        EXPECT_EQ(r.body, c.body);
    }
    // Several parts, each cut to the file.
    auto parts = server->Get(path, {{"Range", "bytes=0-1,8-50"}});
    ASSERT_TRUE(parts.ok);
    EXPECT_EQ(parts.status, 206);
    // In a multipart answer each part has its own Content-Range, then a blank line and its bytes,
    // so the search covers header and content together.
    EXPECT_NE(parts.body.find("Content-Range: bytes 0-1/10\r\n\r\n01\r\n"), std::string::npos) << parts.body;
    EXPECT_NE(parts.body.find("Content-Range: bytes 8-9/10\r\n\r\n89\r\n"), std::string::npos) << parts.body;
    // The gate's answers are sent whole whatever range is asked.
    auto gate = server->Get("/api/gm/sys/versions?buildNo=1800&areaId=1", {{"Range", "bytes=0-4"}});
    ASSERT_TRUE(gate.ok);
    EXPECT_EQ(gate.status, 200);
    EXPECT_EQ(gate.Header("Content-Range"), "");
    EXPECT_EQ(json::Json::parse(gate.body)["ret"], 0) << gate.body;
    EXPECT_EQ(server->Stop(), 0);
}

TEST(DevServerStartTest, ATakenPortOrAnUnusableConfigStopsWithOneLine) {
    TempDir dir;
    dir.Write("gate.json", R"({"areas": [{"areaId": 1}]})");
    // This server must keep running until the end of the test, because its port is the one the
    // next process is told to take.
    DevServer first({"--config", (dir.path() / "gate.json").string()});
    ASSERT_NE(first.port(), 0) << first.output();
    auto taken = testing_support::RunProgram("devserver", {"--port", std::to_string(first.port())});
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_NE(taken.output.find("port " + std::to_string(first.port()) + " on 127.0.0.1 is already in use"),
              std::string::npos)
        << taken.output;

    dir.Write("bad.json", R"({"areas": [{"areaId": "one"}]})");
    // Each text is only a fragment expected somewhere in the output. The file and folder cases ask
    // for port 0, so a port in use cannot be the reason they stop; 70000 lies above the highest
    // port, 65535.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--config", (dir.path() / "bad.json").string(), "--port", "0"}, "bad.json"},
        {{"--config", (dir.path() / "none.json").string(), "--port", "0"}, "none.json"},
        {{"--port", "70000"}, "--port takes a number"},
        {{"--packages", (dir.path() / "nowhere").string(), "--port", "0"}, "does not exist"},
        {{"--what"}, "unknown option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        auto r = testing_support::RunProgram("devserver", c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_EQ(first.Stop(), 0);
}

}  // namespace

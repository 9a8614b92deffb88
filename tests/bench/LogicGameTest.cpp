/*
 * Drives LogicGame with skills that write their calls into a shared trace, then compares that
 * trace and the engine log with exact expectations. The fixture owns the engine, the trace and one
 * game named Arena, and each test adds probe skills to that game. The hooks and failure switches
 * of a probe let a test throw or change the skill list in the middle of a walk. This pins the
 * order of steps: what has already happened, and what must not happen, when a step fails.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/LogicGame.h"
#include "platform/base/Exception.h"
#include "support/TestEngine.h"

using namespace Base::Test;

namespace {

// A skill whose steps can be made to fail or to run extra code; it records its calls in `trace`.
class ProbeSkill : public Skill {
public:
    // The trace is kept by reference, so the vector must outlive each skill built on it.
    ProbeSkill(std::string name, int id, std::vector<std::string>& trace) : Skill(std::move(name), id), trace_(trace) {}
    void Update(float dt) override {
        // The entry is written before the hook runs, so an update that throws still shows up in
        // the trace.
        trace_.push_back("update " + SkillName());
        if (onUpdate) onUpdate();
    }
    void Initialize() override {
        trace_.push_back("init " + SkillName());
        // Throws before the base step, so a failed skill has its trace entry but never reaches
        // Skill::Initialize.
        if (failInit) throw engine::InvalidOperationException("init failed");
        Skill::Initialize();
    }
    void Destroy() override {
        trace_.push_back("destroy " + SkillName());
        // The failure switch comes before the hook: with failDestroy set, neither onDestroy nor
        // the base Destroy runs.
        if (failDestroy) throw engine::InvalidOperationException("destroy failed");
        if (onDestroy) onDestroy();
        Skill::Destroy();
    }
    bool failInit = false;
    bool failDestroy = false;
    std::function<void()> onUpdate;
    std::function<void()> onDestroy;

private:
    std::vector<std::string>& trace_;
};

class Game : public LogicGame {
public:
    explicit Game(std::string name) : LogicGame(std::move(name)) {}
};

class LogicGameTest : public ::testing::Test {
protected:
    std::shared_ptr<ProbeSkill> MakeSkill(const std::string& name, int id) {
        return std::make_shared<ProbeSkill>(name, id, trace_);
    }
    // The order of these members matters. They are destroyed in reverse, so the game and the
    // skills it holds go first, while the trace they refer to and the engine still exist.
    testing_support::TestEngine engine_;
    std::vector<std::string> trace_;
    Game game_{"Arena"};
};

TEST_F(LogicGameTest, AddingTwiceOrNothingKeepsOneEntryAndOneLine) {
    auto a = MakeSkill("Fire", 7);
    game_.AddSkill(a);
    game_.AddSkill(a);
    game_.AddSkill(nullptr);
    EXPECT_EQ(game_.GetAllSkills().size(), 1u);
    // One init entry for three AddSkill calls: the repeated skill must not be initialized again.
    EXPECT_EQ(trace_, std::vector<std::string>{"init Fire"});
    const std::vector<std::string> lines = {"[Base] Skill Initialize: Fire (ID: 7)", "[Base] LogicGame 'Arena' added skill: Fire"};
    EXPECT_EQ(engine_.Lines(), lines);
    // The count equals the number of lines above, so neither the repeated skill nor the null one
    // adds a warning of its own.
    EXPECT_EQ(engine_.log().Count(engine::LogType::Warning), 2u);
}

TEST_F(LogicGameTest, RemovingAnUnknownSkillDoesNothing) {
    game_.AddSkill(MakeSkill("A", 1));
    engine_.log().Clear();
    trace_.clear();
    // This skill was never added, so it must not be destroyed either; an entry such as "destroy
    // Other" would show in the trace.
    game_.RemoveSkill(MakeSkill("Other", 2));
    game_.RemoveSkill(nullptr);
    EXPECT_TRUE(trace_.empty());
    EXPECT_TRUE(engine_.Lines().empty());
    EXPECT_EQ(game_.GetAllSkills().size(), 1u);
}

TEST_F(LogicGameTest, RemoveEndsTheSkillThenLogs) {
    auto a = MakeSkill("A", 1);
    game_.AddSkill(a);
    engine_.log().Clear();
    game_.RemoveSkill(a);
    EXPECT_TRUE(game_.GetAllSkills().empty());
    // The order is part of the check: the skill's own line comes before the game's line about the
    // removal.
    const std::vector<std::string> lines = {"[Base] Skill Destroy: A (ID: 1)", "[Base] LogicGame 'Arena' removed skill: A"};
    EXPECT_EQ(engine_.Lines(), lines);
}

TEST_F(LogicGameTest, DestroyEndsSkillsInOrderThenEmptiesAndLogs) {
    game_.AddSkill(MakeSkill("A", 1));
    game_.AddSkill(MakeSkill("B", 2));
    game_.Initialize();
    engine_.log().Clear();
    game_.Destroy();
    const std::vector<std::string> lines = {"[Base] Skill Destroy: A (ID: 1)", "[Base] Skill Destroy: B (ID: 2)",
                                            "[Base] LogicGame Destroy: Arena"};
    EXPECT_EQ(engine_.Lines(), lines);
    // Three lines were written but just the game's closing line has the plain Log type.
    EXPECT_EQ(engine_.log().Count(engine::LogType::Log), 1u);
    EXPECT_TRUE(game_.GetAllSkills().empty());
    // The game can be used again.
    game_.AddSkill(MakeSkill("C", 3));
    EXPECT_EQ(game_.GetAllSkills().size(), 1u);
}

TEST_F(LogicGameTest, UpdateVisitsSkillsInOrderAndCopiesDoNotLeakBack) {
    // With no skills an update is a harmless pass over an empty list.
    game_.Update(0.1f);
    EXPECT_TRUE(trace_.empty());
    game_.AddSkill(MakeSkill("A", 1));
    game_.AddSkill(MakeSkill("B", 2));
    trace_.clear();
    auto copy = game_.GetAllSkills();
    // Emptying this vector must leave the game's own list alone, so the update below still visits
    // both skills in the order they were added.
    copy.clear();
    game_.Update(0.1f);
    EXPECT_EQ(trace_, (std::vector<std::string>{"update A", "update B"}));
    engine_.log().Clear();
    game_.Initialize();
    EXPECT_EQ(engine_.Lines(), std::vector<std::string>{"[Base] LogicGame Initialize: Arena"});
}

TEST_F(LogicGameTest, FailingSkillStopsTheWalk) {
    auto a = MakeSkill("A", 1);
    auto b = MakeSkill("B", 2);
    game_.AddSkill(a);
    game_.AddSkill(b);
    // A stands before B, so its exception must leave Update at once and B must not be reached.
    a->onUpdate = [] { throw engine::InvalidOperationException("boom"); };
    trace_.clear();
    EXPECT_THROW(game_.Update(0.1f), engine::InvalidOperationException);
    EXPECT_EQ(trace_, std::vector<std::string>{"update A"});

    a->failDestroy = true;
    engine_.log().Clear();
    trace_.clear();
    EXPECT_THROW(game_.Destroy(), engine::InvalidOperationException);
    EXPECT_EQ(trace_, std::vector<std::string>{"destroy A"});
    // A failed Destroy leaves the list as it was: both skills are still there and the closing line
    // is not written, because emptying and logging come after the whole walk.
    EXPECT_EQ(game_.GetAllSkills().size(), 2u);
    EXPECT_FALSE(engine_.log().ContainsSubstring("LogicGame Destroy"));

    // RemoveSkill ends the skill before it takes it out of the list. A still fails to end, so the
    // size stays 2.
    EXPECT_THROW(game_.RemoveSkill(a), engine::InvalidOperationException);
    EXPECT_EQ(game_.GetAllSkills().size(), 2u);
}

TEST_F(LogicGameTest, FailingInitializeKeepsTheSkillWithoutTheAddedLine) {
    auto a = MakeSkill("A", 1);
    a->failInit = true;
    EXPECT_THROW(game_.AddSkill(a), engine::InvalidOperationException);
    // The skill enters the list before its Initialize runs, and the exception does not take it out
    // again. A caller that catches the exception still has the skill in the game.
    EXPECT_EQ(game_.GetAllSkills().size(), 1u);
    EXPECT_FALSE(engine_.log().ContainsSubstring("added skill"));
}

TEST_F(LogicGameTest, ChangingTheListDuringAWalkFails) {
    auto a = MakeSkill("A", 1);
    auto b = MakeSkill("B", 2);
    game_.AddSkill(a);
    game_.AddSkill(b);
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"add in update", [&] { game_.AddSkill(MakeSkill("N", 9)); }},
        {"remove in update", [&] { game_.RemoveSkill(b); }},
    };
    for (const auto& c : cases) {
        b->onUpdate = c.change;  // the last skill: the walk still notices
        EXPECT_THROW(game_.Update(0.1f), engine::InvalidOperationException) << c.name;
        // The local pointer keeps B alive even after the game has dropped it, so the hook can be
        // cleared here. Clearing it stops later updates from repeating the change.
        b->onUpdate = nullptr;
    }
    auto c = MakeSkill("C", 3);
    game_.AddSkill(c);
    // The same rule holds for the walk in Destroy: A's hook removes C while the walk is under way,
    // so Destroy must throw and leave out its closing line.
    a->onDestroy = [&] { game_.RemoveSkill(c); };
    EXPECT_THROW(game_.Destroy(), engine::InvalidOperationException);
    EXPECT_FALSE(engine_.log().ContainsSubstring("LogicGame Destroy"));
}

TEST(LogicGame2Test, ConstructionLogsItsName) {
    testing_support::TestEngine engine;
    LogicGame2 g;
    EXPECT_EQ(engine.Lines(), std::vector<std::string>{"LogicGame2"});
    EXPECT_EQ(engine.log().Count(engine::LogType::Log), 1u);
}

}  // namespace

#pragma once
// Base classes the game module may derive from: a named game that owns a list of skills and drives
// their life cycle, and a named, numbered skill. Their lines go straight to the engine's log.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Base::Test {

class Skill {
public:
    virtual ~Skill() = default;

    const std::string& SkillName() const { return skillName_; }
    int SkillId() const { return skillId_; }

    virtual void Update(float deltaTime) {}
    // Warning line "[Base] Skill Initialize: <name> (ID: <id>)".
    virtual void Initialize();
    // Warning line "[Base] Skill Destroy: <name> (ID: <id>)".
    virtual void Destroy();
    // Membership in a game's list; by default the same object.
    virtual bool Equals(const Skill& other) const { return this == &other; }

protected:
    Skill(std::string skillName, int skillId) : skillName_(std::move(skillName)), skillId_(skillId) {}
    void SetSkillName(std::string name) { skillName_ = std::move(name); }
    void SetSkillId(int id) { skillId_ = id; }

private:
    std::string skillName_;
    int skillId_ = 0;
};

class LogicGame {
public:
    virtual ~LogicGame() = default;

    const std::string& GameName() const { return gameName_; }

    // Appends a skill that is not yet in the list and starts it; an absent skill is ignored.
    virtual void AddSkill(const std::shared_ptr<Skill>& skill);
    // Ends and drops a skill that is in the list.
    virtual void RemoveSkill(const std::shared_ptr<Skill>& skill);
    // Updates every skill in list order. Adding or removing skills meanwhile raises
    // engine::InvalidOperationException once the skill returns.
    virtual void Update(float deltaTime);
    virtual void Initialize();
    // Ends every skill in list order, then empties the list; a failing skill stops the walk.
    virtual void Destroy();

    // A copy of the current skills, in order.
    std::vector<std::shared_ptr<Skill>> GetAllSkills() const { return skills; }

protected:
    explicit LogicGame(std::string gameName) : gameName_(std::move(gameName)) {}
    void SetGameName(std::string name) { gameName_ = std::move(name); }

    // Structural changes bump the version so that walks over the list notice them. Derived classes
    // that change `skills` directly should call Touched().
    void Touched() { ++version_; }

    std::vector<std::shared_ptr<Skill>> skills;

private:
    bool Holds(const Skill& skill) const;
    template <class F>
    void Walk(F&& visit);

    std::string gameName_;
    uint64_t version_ = 0;
};

class LogicGame2 {
public:
    // Info line "LogicGame2".
    LogicGame2();
};

}  // namespace Base::Test

/*
 * Drives the life cycle of a game's skills: adding one initializes it, removing one destroys it,
 * and updates visit them in list order. The methods that change the list call Touched to raise
 * version_, and Walk compares that number after each visit, so a skill that changes the list
 * during a walk ends it with an exception.
 */
#include "bench/LogicGame.h"

#include "platform/base/Debug.h"
#include "platform/base/Exception.h"
#include "platform/base/Format.h"

namespace Base::Test {

void Skill::Initialize() {
    engine::Debug::LogWarning(engine::Format("[Base] Skill Initialize: {0} (ID: {1})", {SkillName(), SkillId()}));
}

void Skill::Destroy() {
    engine::Debug::LogWarning(engine::Format("[Base] Skill Destroy: {0} (ID: {1})", {SkillName(), SkillId()}));
}

bool LogicGame::Holds(const Skill& skill) const {
    for (const auto& s : skills) {
        if (s && s->Equals(skill)) return true;
    }
    return false;
}

template <class F>
void LogicGame::Walk(F&& visit) {
    const uint64_t version = version_;
    for (size_t i = 0; i < skills.size(); ++i) {
        std::shared_ptr<Skill> skill = skills[i];  // keeps the skill alive while it runs
        visit(*skill);
        // If the walk starts at version 3 and a skill adds another, the version is 4 here and the
        // walk throws before reading the next index.
        if (version_ != version) {
            throw engine::InvalidOperationException("Collection was modified; enumeration operation may not execute.");
        }
    }
}

void LogicGame::AddSkill(const std::shared_ptr<Skill>& skill) {
    if (!skill || Holds(*skill)) return;
    skills.push_back(skill);
    // The skill is already listed and counted when Initialize runs, so adding it again from there
    // is ignored.
    Touched();
    skill->Initialize();
    engine::Debug::LogWarning("[Base] LogicGame '" + GameName() + "' added skill: " + skill->SkillName());
}

void LogicGame::RemoveSkill(const std::shared_ptr<Skill>& skill) {
    if (!skill) return;
    for (auto it = skills.begin(); it != skills.end(); ++it) {
        if (!*it || !(*it)->Equals(*skill)) continue;
        // This copy keeps the skill alive past the erase, because the log line below still needs
        // its name.
        std::shared_ptr<Skill> held = *it;
        held->Destroy();
        // Destroy may have changed the list; remove the first equal entry as it stands now.
        for (auto jt = skills.begin(); jt != skills.end(); ++jt) {
            if (*jt && (*jt)->Equals(*skill)) {
                skills.erase(jt);
                Touched();
                break;
            }
        }
        engine::Debug::LogWarning("[Base] LogicGame '" + GameName() + "' removed skill: " + held->SkillName());
        return;
    }
}

void LogicGame::Update(float deltaTime) {
    Walk([&](Skill& s) { s.Update(deltaTime); });
}

void LogicGame::Initialize() { engine::Debug::Log("[Base] LogicGame Initialize: " + GameName()); }

void LogicGame::Destroy() {
    Walk([](Skill& s) { s.Destroy(); });
    skills.clear();
    Touched();
    engine::Debug::Log("[Base] LogicGame Destroy: " + GameName());
}

LogicGame2::LogicGame2() { engine::Debug::Log("LogicGame2"); }

}  // namespace Base::Test

#pragma once
// Names of the four launcher UI packages.
namespace UI::Out {

class ConstPkgName {
public:
    static constexpr const char* Art_Common = "Const_Art_Common";
    static constexpr const char* Art_Start = "Const_Art_Start";
    static constexpr const char* Com_Common = "Const_Com_Common";
    static constexpr const char* Com_Start = "Const_Com_Start";
};

}  // namespace UI::Out

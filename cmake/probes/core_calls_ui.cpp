// Core may not call the UI layer: linked with core and the layers core may use, this must fail to
// link, although the UI function is declared here by hand instead of through its header. Linked with
// the UI layer it links (the control: the declaration is right, the layer is what is missing).
struct GateInfoVO;
namespace UI::Out {
enum class GateAnswerUse;
void ApplyGateAnswer(const GateInfoVO& answer, GateAnswerUse use);
}  // namespace UI::Out

int main(int argc, char** argv) {
    if (argc > 1000) UI::Out::ApplyGateAnswer(*reinterpret_cast<const GateInfoVO*>(argv), UI::Out::GateAnswerUse{});
    return 0;
}

// The fake dialog backend: shows nothing, tells standard error, remembers what
// it was asked to show and answers what the test scripted.
#include "platform/services/fake/dialog_fake.h"

#include <deque>
#include <mutex>

namespace {

struct FakeDialog {
    std::mutex lock;
    std::deque<int32_t> script;
    std::vector<vexDialogFakeMessage> shown;
};

FakeDialog &state() {
    static FakeDialog *s = new FakeDialog;
    return *s;
}

int32_t fakeShow(const char *title, const char *text, const char *const *buttons,
                 int32_t buttonCount) {
    vexDialogLog(title, text);
    if (buttonCount < 0 || buttonCount > 3 || (buttonCount > 0 && buttons == nullptr)) return -1;
    vexDialogFakeMessage m;
    m.title = title != nullptr ? title : "";
    m.text = text != nullptr ? text : "";
    for (int32_t i = 0; i < buttonCount; ++i) m.buttons.push_back(buttons[i] != nullptr ? buttons[i] : "");
    FakeDialog &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    m.answer = 0;
    // A notice has nothing to choose: it takes no scripted answer.
    if (buttonCount > 0 && !s.script.empty()) {
        m.answer = s.script.front();
        s.script.pop_front();
    }
    s.shown.push_back(m);
    return m.answer;
}

const vexDialogBackend kFakeDialog = {"fake", fakeShow};

}  // namespace

const vexDialogBackend *vexDialogFake(void) {
    return &kFakeDialog;
}

void vexDialogFakeReset(void) {
    FakeDialog &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.script.clear();
    s.shown.clear();
}

void vexDialogFakeScript(int32_t answer) {
    FakeDialog &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.script.push_back(answer);
}

std::vector<vexDialogFakeMessage> vexDialogFakeShown(void) {
    FakeDialog &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.shown;
}

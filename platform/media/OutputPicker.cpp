/*
 * Builds an action sheet from the session's outputs as they are when make runs. Each output
 * becomes a default action whose title carries the mark when it is the current output, and a
 * cancel action always comes last. Choosing an output selects it by its name; a failure is only
 * logged. present climbs the window's presentation chain and shows a new sheet over it.
 */
#include "platform/media/OutputPicker.h"

#include "platform/foundation/Logger.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

const char* const outputPickerTitle = "Lydutgang";
const char* const outputPickerNoServerMessage = "Ingen lydtjener er tilgjengelig.";
const char* const outputPickerCancel = "Avbryt";
const char* const outputPickerCurrentMark = "\u2713 ";

std::shared_ptr<AlertController> OutputPicker::make() {
    const auto outputs = AudioSession::shared().outputs();
    std::optional<std::string> message;
    // With no outputs, the message is set and the loop adds nothing, so Cancel is the only action.
    if (outputs.empty()) message = outputPickerNoServerMessage;
    auto sheet = std::make_shared<AlertController>(std::string(outputPickerTitle), message,
                                                   AlertController::Style::ActionSheet);
    for (const auto& output : outputs) {
        const std::string title = output.current ? outputPickerCurrentMark + output.description : output.description;
        // The action captures the output's name, not its description. The list is not refreshed
        // while the sheet is shown.
        sheet->addAction({title, AlertAction::Style::Default, [name = output.name](const AlertAction&) {
                              AudioSession::shared().selectOutput(name, [](std::optional<Error> error) {
                                  if (error) writeLine("The output cannot be changed: " + error->description);
                              });
                          }});
    }
    sheet->addAction({outputPickerCancel, AlertAction::Style::Cancel, nullptr});
    return sheet;
}

bool OutputPicker::present(const View& from) {
    Window* window = from.window();
    if (!window) return false;
    auto top = window->rootViewController();
    if (!top) return false;
    while (auto next = top->presentedViewController()) top = next;
    top->present(make(), true);
    return true;
}

}  // namespace platform

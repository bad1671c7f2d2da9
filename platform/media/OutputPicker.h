#pragma once
// The output picker: the route button's list of the sound server's outputs, shown as a modal action sheet with
// the output the app's sound goes to marked. Choosing one moves the app's sound there (AudioSession::
// selectOutput); the route change then reaches the page through the session's route-change notification.
// Without a sound server the sheet says so and offers only to close it.

#include <memory>

namespace platform {

class AlertController;
class View;

struct OutputPicker {
    // The sheet for the session's outputs now.
    static std::shared_ptr<AlertController> make();
    // Shows the sheet over what `from`'s window shows at the top; false when `from` is in no window or the
    // window shows no controller.
    static bool present(const View& from);
};

// The titles the sheet shows.
extern const char* const outputPickerTitle;
extern const char* const outputPickerNoServerMessage;
extern const char* const outputPickerCancel;
extern const char* const outputPickerCurrentMark;

}  // namespace platform

#include "platform/maps/PlaceSearchViewController.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UUID.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace platform {

namespace {

constexpr const char* kCellIdentifier = "PlacePredictionCell";
// Below the status bar, where the network activity indicator turns.
constexpr double kBarTop = 40;
constexpr double kBarHeight = 44;
constexpr double kMargin = 16;
constexpr double kRowHeight = 56;
constexpr double kAttributionHeight = 32;

const Color kFieldBackground{0.93, 0.93, 0.95, 1};
const Color kGrey{0.45, 0.45, 0.48, 1};

// A row: the prediction's text, which is also its name for the automation.
class PredictionCell : public TableViewCell {
public:
    PredictionCell() : TableViewCell(kCellIdentifier) {
        label_ = std::make_shared<Label>();
        label_->setFont(Font::system(16));
        label_->setNumberOfLines(2);
        label_->setLineBreakMode(LineBreakMode::TruncatingTail);
        contentView()->addSubview(label_);
    }
    void configure(const PlacePrediction& prediction) {
        label_->setText(prediction.text);
        setAccessibilityIdentifier(prediction.text);
    }
    void layoutSubviews() override {
        TableViewCell::layoutSubviews();
        const Rect b = contentView()->bounds();
        label_->setFrame({kMargin, 0, std::max(0.0, b.width() - 2 * kMargin), b.height()});
    }

private:
    std::shared_ptr<Label> label_;
};

}  // namespace

// The table's data source and delegate: the controller's predictions, a tap choosing one.
class PlaceSearchViewController::PredictionList : public TableViewDataSource, public TableViewDelegate {
public:
    explicit PredictionList(PlaceSearchViewController& owner) : owner_(owner) {}

    std::size_t numberOfRows(TableView&, std::size_t) override { return owner_.predictions_.size(); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath indexPath) override {
        auto cell = std::dynamic_pointer_cast<PredictionCell>(table.dequeueReusableCell(kCellIdentifier, indexPath));
        if (!cell) cell = std::make_shared<PredictionCell>();
        if (indexPath.row() < owner_.predictions_.size()) cell->configure(owner_.predictions_[indexPath.row()]);
        return cell;
    }
    void didSelectRow(TableView& table, IndexPath indexPath) override {
        table.deselectRow(indexPath, true);
        owner_.choose(indexPath.row());
    }

private:
    // The controller owns the list, and the table holds it weakly.
    PlaceSearchViewController& owner_;
};

PlaceSearchViewController::PlaceSearchViewController(std::shared_ptr<PlacesClient> client, AutocompleteFilter filter)
    : client_(std::move(client)), filter_(std::move(filter)), sessionToken_(makeUUID()) {
    // Over full screen: the screen it covers stays as it is, and finds itself unchanged when the search goes.
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

PlaceSearchViewController::~PlaceSearchViewController() {
    if (typingTimer_) typingTimer_->invalidate();
}

void PlaceSearchViewController::setDelegate(std::weak_ptr<PlaceSearchDelegate> delegate) {
    delegate_ = std::move(delegate);
}

// ----- The view

void PlaceSearchViewController::loadView() {
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(Color::white());
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto self = [weak] { return std::dynamic_pointer_cast<PlaceSearchViewController>(weak.lock()); };

    searchField_ = std::make_shared<TextField>();
    searchField_->setPlaceholder(kPlaceholder);
    searchField_->setMaximumLength(kMaxQueryLength);
    searchField_->setBackgroundColor(kFieldBackground);
    searchField_->layer().setCornerRadius(10);
    searchField_->setAccessibilityIdentifier("placeSearchField");
    searchField_->addAction(ControlEvent::EditingChanged, [self](Control&) {
        if (auto s = self()) s->textChanged();
    });
    root->addSubview(searchField_);

    cancelButton_ = std::make_shared<Button>(Button::Type::System);
    cancelButton_->setTitle(std::string(kCancelTitle));
    cancelButton_->setAccessibilityIdentifier("placeSearchCancelButton");
    cancelButton_->addAction(ControlEvent::TouchUpInside, [self](Control&) {
        if (auto s = self()) s->cancel();
    });
    root->addSubview(cancelButton_);

    list_ = std::make_shared<PredictionList>(*this);
    table_ = std::make_shared<TableView>();
    table_->setAccessibilityIdentifier("placeSearchResults");
    table_->setRowHeight(kRowHeight);
    table_->registerCell(kCellIdentifier, [] { return std::make_shared<PredictionCell>(); });
    table_->setDataSource(list_);
    table_->setTableDelegate(list_);
    root->addSubview(table_);

    attributionLabel_ = std::make_shared<Label>();
    attributionLabel_->setText(kAttribution);
    attributionLabel_->setFont(Font::system(12));
    attributionLabel_->setTextColor(kGrey);
    attributionLabel_->setTextAlignment(TextAlignment::Center);
    attributionLabel_->setAccessibilityIdentifier("placeSearchAttribution");
    root->addSubview(attributionLabel_);
}

void PlaceSearchViewController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    if (!root || !searchField_) return;
    const Rect b = root->bounds();
    const Size cancel = cancelButton_->sizeThatFits({});
    cancelButton_->setFrame({b.width() - kMargin - cancel.width, kBarTop, cancel.width, kBarHeight});
    searchField_->setFrame(
        {kMargin, kBarTop + 2, std::max(0.0, b.width() - 3 * kMargin - cancel.width), kBarHeight - 4});
    const double top = kBarTop + kBarHeight + 8;
    const double bottom = std::max(top, b.height() - kAttributionHeight);
    table_->setFrame({0, top, b.width(), bottom - top});
    attributionLabel_->setFrame({0, bottom, b.width(), kAttributionHeight - 8});
}

void PlaceSearchViewController::viewWillAppear(bool) {
    if (!searchField_ || searchField_->becomeFirstResponder()) return;
    // The view enters the window right after this and fades in: the field takes the focus on the next turn,
    // so that keys typed while the screen comes up are not lost.
    std::weak_ptr<TextField> field = searchField_;
    DispatchQueue::main().async([field] {
        if (auto f = field.lock(); f && f->window()) f->becomeFirstResponder();
    });
}

void PlaceSearchViewController::viewWillDisappear(bool) {
    platform::stopTimer(typingTimer_);
    // An answer that comes once the search has gone counts for nothing; the activity it started ends now.
    endAsk();
}

// ----- Predictions

void PlaceSearchViewController::textChanged() {
    platform::stopTimer(typingTimer_);
    if (searchField_->text().empty()) {
        // Nothing to complete: the list empties, and an answer still under way will find other text.
        predictions_.clear();
        table_->reloadData();
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    typingTimer_ = std::make_shared<Timer>(kTypingPause, false, [weak](Timer&) {
        if (auto self = std::dynamic_pointer_cast<PlaceSearchViewController>(weak.lock())) self->askForPredictions();
    });
    typingTimer_->schedule(RunLoop::main());
}

void PlaceSearchViewController::askForPredictions() {
    typingTimer_.reset();
    if (!client_ || !searchField_) return;
    const std::string query = searchField_->text();
    if (query.empty()) return;
    // The ask under way is replaced: it is over for the delegate before the new one begins.
    endAsk();
    const std::uint64_t ask = ++lastAsk_;
    askUnderWay_ = true;
    if (auto d = delegate()) d->placeSearchDidRequestPredictions(*this);
    std::weak_ptr<ViewController> weak = weak_from_this();
    client_->findAutocompletePredictions(query, filter_, sessionToken_, [weak, ask, query](PredictionsResult result) {
        if (auto self = std::dynamic_pointer_cast<PlaceSearchViewController>(weak.lock())) {
            self->predictionsCame(ask, query, std::move(result));
        }
    });
}

void PlaceSearchViewController::endAsk() {
    if (!askUnderWay_) return;
    askUnderWay_ = false;
    if (auto d = delegate()) d->placeSearchDidUpdatePredictions(*this);
}

void PlaceSearchViewController::predictionsCame(std::uint64_t ask, const std::string& query,
                                                PredictionsResult result) {
    // The answer to an ask that was replaced (and told over) counts for nothing.
    if (ask != lastAsk_ || !askUnderWay_) return;
    endAsk();
    if (const auto* error = std::get_if<Error>(&result)) {
        if (auto d = delegate()) d->placeSearchDidFail(*this, *error);
        return;
    }
    // Text typed since the ask left has its own ask coming, or none (empty); this answer is not for it.
    if (!searchField_ || searchField_->text() != query) return;
    auto& list = std::get<std::vector<PlacePrediction>>(result);
    if (list.size() > kMaxPredictions) list.resize(kMaxPredictions);
    predictions_ = std::move(list);
    table_->reloadData();
}

// ----- Choosing and cancelling

void PlaceSearchViewController::choose(std::size_t row) {
    if (row >= predictions_.size() || !client_) return;
    const std::uint64_t choice = ++lastChoice_;
    std::weak_ptr<ViewController> weak = weak_from_this();
    client_->fetchPlace(predictions_[row].placeId, sessionToken_, [weak, choice](PlaceResult result) {
        auto self = std::dynamic_pointer_cast<PlaceSearchViewController>(weak.lock());
        // Only the last choice counts.
        if (!self || choice != self->lastChoice_) return;
        auto d = self->delegate();
        if (!d) return;
        if (const auto* place = std::get_if<PlaceDetails>(&result)) {
            d->placeSearchDidChoosePlace(*self, *place);
        } else {
            d->placeSearchDidFail(*self, std::get<Error>(result));
        }
    });
}

void PlaceSearchViewController::cancel() {
    if (auto d = delegate()) d->placeSearchWasCancelled(*this);
}

}  // namespace platform

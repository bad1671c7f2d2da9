#pragma once
// The cloud record's favourites lists and the favourites store: every value the record delivers for "channels"
// makes the main channel a favourite once per installation, and every new text of "channels" or "podcasts" goes
// to the store, which writes its own changes back to the record. A record that lacks a list gets the one the store
// knows. Runs on the main thread.

#include <optional>
#include <string>

#include "cloud/FIRDataKey.h"

namespace vemora {

class FavoritesSync {
public:
    // A watched child of the record delivered a value (before it is read).
    static void childDelivered(FIRDataKey observedKey);
    // The new text of the record's "channels" or "podcasts".
    static void listDelivered(FIRDataKey key, const std::string& text);
    // The record's "channels" or "podcasts" delivered a value that is no text.
    static void listUnreadable(FIRDataKey key);
    // The list this device knows for the record's "channels" or "podcasts" when the record lacks it (a record made
    // for a new user): the ids the favourites hold now, joined with ","; none when there are none, or for another
    // key.
    static std::optional<std::string> listForRecordLackingIt(FIRDataKey key);
};

}  // namespace vemora

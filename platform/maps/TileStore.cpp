/*
 * Loads map tiles by key from a URL template. Decoded pictures are kept in a memory list that is
 * bounded by bytes and ordered by use, and the raw bytes are kept on disk beside their expiry and
 * validators. want() sets the queue, pump() starts up to concurrentLoads of it, and startLoad()
 * reads the disk copy on a serial queue. That copy is either used when fresh or passed to fetch(),
 * which asks the server conditionally and writes the answer back. Every result returns on the main
 * queue through finish(), which stores the picture or marks the key missing, tells the listeners
 * and pumps again.
 */
#include "platform/maps/TileStore.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLSession.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// A missing tile is asked for again after this long; a failed transfer sooner.
constexpr double kMissingFor = 300;
// After a failed transfer the key is marked missing for this many seconds. After an answer that
// gives no usable picture it is kMissingFor instead.
constexpr double kFailedFor = 30;
// Kept this long on disk when the server says nothing of freshness.
constexpr double kDefaultFreshness = 24 * 3600;

// Hashes the template's bytes by xor and multiply. The result, as sixteen hex digits, names the
// store's folder, so stores of different templates keep apart under one cache folder.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Whether decoded pixels make a tile.
bool isTilePicture(const Image& image) {
    // Only square pictures of 256 or 512 pixels count; any other size is treated as no tile.
    return image.pixelWidth() == image.pixelHeight() && (image.pixelWidth() == 256 || image.pixelWidth() == 512);
}

std::shared_ptr<const Image> decodeTile(const std::string& bytes) {
    // Empty bytes, or more bytes than the image body limit, are refused before decoding.
    if (bytes.empty() || bytes.size() > maximumBodyBytes(URLRequestKind::image)) return nullptr;
    auto image = Image::decode(Data(bytes.begin(), bytes.end()));
    if (!image || !isTilePicture(*image)) return nullptr;
    return image;
}

// What the disk keeps beside a tile: when it stops being fresh (wall seconds) and its validators.
struct TileMeta {
    // Wall-clock seconds, so they compare across launches. It stays 0 when the meta file is
    // missing, which makes the tile stale.
    double expires = 0;
    std::string etag;
    std::string lastModified;

    std::string text() const {
        std::ostringstream out;
        // Seventeen digits let the expiry read back as the same double.
        out.precision(17);
        out << expires << '\n' << etag << '\n' << lastModified << '\n';
        return out.str();
    }
    static TileMeta read(const std::string& text) {
        TileMeta meta;
        std::istringstream in(text);
        std::string line;
        // Lines missing from a short file leave their fields at the defaults.
        if (std::getline(in, line)) meta.expires = std::strtod(line.c_str(), nullptr);
        std::getline(in, meta.etag);
        std::getline(in, meta.lastModified);
        return meta;
    }
};

// The freshness a response allows, or nothing when it must not be kept.
std::optional<double> freshnessOf(const HTTPURLResponse& response) {
    // Checked in this order: no-store wins over no-cache, which wins over max-age. So
    // "max-age=600" gives 600, "no-cache, max-age=600" gives 0, and a negative max-age gives 0.
    const std::string lower = lowercased(response.value("Cache-Control").value_or(""));
    if (lower.find("no-store") != std::string::npos) return std::nullopt;
    // Zero still keeps the file, but it expires at once, so the next load revalidates it.
    if (lower.find("no-cache") != std::string::npos) return 0.0;
    if (auto at = lower.find("max-age="); at != std::string::npos) {
        const long long seconds = std::strtoll(lower.c_str() + at + 8, nullptr, 10);
        return static_cast<double>(std::max(0ll, seconds));
    }
    return kDefaultFreshness;
}

// Keeps a folder of files within a byte budget, removing the least recently written or read first.
void trimFolder(const fs::path& folder, std::size_t budget) {
    std::error_code error;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::size_t total = 0;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Only the pictures are measured; their .meta files are removed with them but are not
        // counted.
        if (!it->is_regular_file(error) || it->path().extension() != ".png") continue;
        const auto size = it->file_size(error);
        if (error) continue;
        total += size;
        files.emplace_back(it->last_write_time(error), it->path());
    }
    if (total <= budget) return;
    // The pairs sort by write time first, so the oldest come first. Reads also touch the write
    // time, which makes this least recently used.
    std::sort(files.begin(), files.end());
    for (const auto& [time, path] : files) {
        if (total <= budget) break;
        const auto size = fs::file_size(path, error);
        fs::remove(path, error);
        auto meta = path;
        meta.replace_extension(".meta");
        fs::remove(meta, error);
        total -= std::min<std::size_t>(total, error ? 0 : size);
    }
}

// Guards the process-wide store that shared() and setShared() read and replace.
std::mutex sharedStoreMutex;
std::shared_ptr<TileStore> sharedStore;

}  // namespace

bool TileKey::isValid() const {
    if (z < 0 || z > 30) return false;
    // Zoom is capped at 30 so the shift fits. At z 2, n is 4, and x and y must lie in 0 to 3.
    const long long n = 1ll << z;
    return x >= 0 && y >= 0 && x < n && y < n;
}

// What the disk work and the transfers reach back through: the store while it lives, and the disk's lock.
struct TileStore::Shared {
    // Cleared by the destructor. Queued blocks check it before they call into the store.
    TileStore* owner = nullptr;
    // Serial, so disk reads, writes and trims never overlap. writtenSinceTrim is only touched on
    // this queue.
    std::shared_ptr<DispatchQueue> disk = DispatchQueue::makeSerial();
    std::size_t writtenSinceTrim = 0;
};

TileStore::TileStore(MapTileSettings settings, fs::path cacheFolder)
    : TileStore(std::move(settings), std::move(cacheFolder), Limits{}) {}

TileStore::TileStore(MapTileSettings settings, fs::path cacheFolder, Limits limits)
    : settings_(std::move(settings)), limits_(limits), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    // Without a valid template, want() loads nothing and no folder is set.
    hasSource_ = isValidTileTemplate(settings_.urlTemplate);
    // Keys above the clamped zoom are never loaded.
    settings_.maximumZoom = std::clamp(settings_.maximumZoom, 0, static_cast<int>(22));
    if (hasSource_ && !cacheFolder.empty()) {
        char name[17];
        std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a(settings_.urlTemplate)));
        folder_ = cacheFolder / name;
    }
    // The label layer gets a store of its own, with a quarter of each byte budget, the same
    // maximum zoom and the same cache folder; its own template hash names its subfolder.
    if (hasSource_ && isValidTileTemplate(settings_.labelUrlTemplate)) {
        Limits quarter = limits_;
        quarter.memoryBytes /= 4;
        quarter.diskBytes /= 4;
        labels_ = std::make_shared<TileStore>(MapTileSettings{settings_.labelUrlTemplate, settings_.maximumZoom, "", ""},
                                              std::move(cacheFolder), quarter);
    }
}

// Shared can outlive the store in queued blocks, and clearing owner makes those blocks do nothing.
TileStore::~TileStore() { shared_->owner = nullptr; }

std::shared_ptr<TileStore> TileStore::shared() {
    std::lock_guard lock(sharedStoreMutex);
    return sharedStore;
}

void TileStore::setShared(std::shared_ptr<TileStore> store) {
    std::lock_guard lock(sharedStoreMutex);
    sharedStore = std::move(store);
}

std::string TileStore::addressOf(const TileKey& key) const {
    std::string address = settings_.urlTemplate;
    // Every occurrence is replaced: the template "t/{z}/{x}/{y}" with z 3, x 4 and y 2 gives
    // "t/3/4/2". The search resumes at the inserted digits, which cannot match again.
    auto put = [&](const std::string& name, int value) {
        for (auto at = address.find(name); at != std::string::npos; at = address.find(name, at)) {
            address.replace(at, name.size(), std::to_string(value));
        }
    };
    put("{z}", key.z);
    put("{x}", key.x);
    put("{y}", key.y);
    return address;
}

fs::path TileStore::pathOf(const TileKey& key) const {
    if (folder_.empty() || !key.isValid()) return {};
    // For z 3, x 4 and y 2 the path is folder_/3/4/2.png, so the store's folder lies three parents
    // above each picture.
    return folder_ / std::to_string(key.z) / std::to_string(key.x) / (std::to_string(key.y) + ".png");
}

std::shared_ptr<const Image> TileStore::tile(const TileKey& key) {
    auto it = memoryIndex_.find(key);
    if (it == memoryIndex_.end()) return nullptr;
    // A hit moves its entry to the front, the most recently used end.
    memory_.splice(memory_.begin(), memory_, it->second);
    return it->second->second;
}

bool TileStore::isMissing(const TileKey& key) const {
    auto it = missingUntil_.find(key);
    // Missing marks use the monotonic clock, so changes to the wall clock do not move them.
    return it != missingUntil_.end() && it->second > Clock::current().monotonicNow();
}

bool TileStore::isLoading(const TileKey& key) const {
    return running_.contains(key) || std::find(waiting_.begin(), waiting_.end(), key) != waiting_.end();
}

void TileStore::want(const std::vector<TileKey>& keys) {
    // The waiting list is replaced, not added to. Keys no longer wanted stop waiting, while loads
    // that are already running go on.
    waiting_.clear();
    if (!hasSource_) return;
    for (const auto& key : keys) {
        if (!key.isValid() || key.z > settings_.maximumZoom) continue;
        if (memoryIndex_.contains(key) || isMissing(key) || running_.contains(key)) continue;
        if (std::find(waiting_.begin(), waiting_.end(), key) != waiting_.end()) continue;
        waiting_.push_back(key);
    }
    pump();
}

// The listener lives only as long as the returned token. listeners_ holds it weakly, so dropping
// the token unsubscribes it.
std::shared_ptr<void> TileStore::addListener(Listener listener) {
    auto token = std::make_shared<Listener>(std::move(listener));
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    listeners_.push_back(token);
    return token;
}

void TileStore::insertForTesting(const TileKey& key, std::shared_ptr<const Image> image) { remember(key, std::move(image)); }

void TileStore::pump() {
    // Keys start in the order want() listed them, until concurrentLoads are running. finish()
    // calls this again as each load ends.
    while (!waiting_.empty() && static_cast<int>(running_.size()) < limits_.concurrentLoads) {
        const TileKey key = waiting_.front();
        waiting_.erase(waiting_.begin());
        running_.insert(key);
        startLoad(key);
    }
}

void TileStore::startLoad(const TileKey& key) {
    const fs::path path = pathOf(key);
    // With no disk path the key goes straight to the network, with no kept bytes and no
    // validators.
    if (path.empty()) return fetch(key, std::nullopt, {}, {});
    std::weak_ptr<Shared> weak = shared_;
    shared_->disk->async([weak, key, path] {
        // On the disk queue: the kept picture and what the server said of it.
        std::error_code error;
        std::optional<std::string> bytes = Files::readFile(path, error, maximumBodyBytes(URLRequestKind::image));
        auto metaPath = path;
        metaPath.replace_extension(".meta");
        TileMeta meta;
        if (bytes) {
            if (auto text = Files::readFile(metaPath, error, 4096)) meta = TileMeta::read(*text);
            // Read now: the least recently used goes first.
            fs::last_write_time(path, fs::file_time_type::clock::now(), error);
        }
        // Only a file whose expiry is still ahead of the wall clock is decoded here.
        const bool fresh = bytes && meta.expires > Clock::current().now();
        std::shared_ptr<const Image> image = fresh ? decodeTile(*bytes) : nullptr;
        DispatchQueue::main().async([weak, key, bytes = std::move(bytes), meta, image] {
            auto shared = weak.lock();
            if (!shared || !shared->owner) return;
            if (image) return shared->owner->finish(key, image, 0);
            // A stale or undecodable file still passes on its bytes and validators, so the server
            // can answer with 304.
            shared->owner->fetch(key, bytes, bytes ? meta.etag : "", bytes ? meta.lastModified : "");
        });
    });
}

void TileStore::fetch(const TileKey& key, std::optional<std::string> diskBytes, std::string etag,
                      std::string lastModified) {
    auto url = URL::make(addressOf(key));
    // A template that gives no URL marks the key missing, as an empty answer would.
    if (!url) return finish(key, nullptr, kMissingFor);
    URLRequest request(*url);
    request.kind = URLRequestKind::image;
    if (!etag.empty()) request.headers.emplace_back("If-None-Match", etag);
    if (!lastModified.empty()) request.headers.emplace_back("If-Modified-Since", lastModified);
    ++networkRequests_;
    std::weak_ptr<Shared> weak = shared_;
    const fs::path path = pathOf(key);
    const std::size_t diskBudget = limits_.diskBytes;
    auto task = URLSession::shared().dataTask(
        request, [weak, key, path, diskBytes = std::move(diskBytes), diskBudget](
                     std::optional<Data> body, std::optional<HTTPURLResponse> response, std::optional<Error> error) {
            auto shared = weak.lock();
            if (!shared) return;
            if (error || !response) {
                // Offline: an old kept picture is better than none.
                auto image = diskBytes ? decodeTile(*diskBytes) : nullptr;
                // Offline, a kept picture that still decodes is shown. Otherwise the key is marked
                // missing for kFailedFor.
                DispatchQueue::main().async([weak, key, image] {
                    if (auto s = weak.lock(); s && s->owner) s->owner->finish(key, image, kFailedFor);
                });
                return;
            }
            std::string bytes;
            // Not modified: the kept picture stands; only its freshness is written again.
            const bool unchanged = response->statusCode == 304 && diskBytes;
            if (unchanged) {
                bytes = *diskBytes;
            } else if (response->statusCode == 200 && body) {
                bytes.assign(body->begin(), body->end());
            }
            auto image = decodeTile(bytes);
            if (image && !path.empty()) {
                const auto freshness = freshnessOf(*response);
                TileMeta meta;
                // With no-store the expiry is now, but keep is false, so the files are removed
                // instead.
                meta.expires = Clock::current().now() + freshness.value_or(0);
                meta.etag = response->value("ETag").value_or("");
                meta.lastModified = response->value("Last-Modified").value_or("");
                // Holds shared strongly, so the write finishes even after the store is gone.
                shared->disk->async([shared, path, bytes, meta, keep = freshness.has_value(), diskBudget, unchanged] {
                    std::error_code e;
                    auto metaPath = path;
                    metaPath.replace_extension(".meta");
                    if (!keep) {
                        fs::remove(path, e);
                        fs::remove(metaPath, e);
                        return;
                    }
                    if (unchanged) {
                        // Used again: the folder's trimming keeps it as though it were new.
                        fs::last_write_time(path, fs::file_time_type::clock::now(), e);
                        Files::writeFileAtomically(metaPath, meta.text(), e);
                        return;
                    }
                    Files::createFolders(path.parent_path(), e);
                    if (e) return;
                    if (!Files::writeFileAtomically(path, bytes, e)) return;
                    Files::writeFileAtomically(metaPath, meta.text(), e);
                    shared->writtenSinceTrim += bytes.size();
                    // The folder is measured again once a twentieth of its budget has been written.
                    if (shared->writtenSinceTrim >= diskBudget / 20) {
                        shared->writtenSinceTrim = 0;
                        trimFolder(path.parent_path().parent_path().parent_path(), diskBudget);
                    }
                });
            }
            // This runs whether or not a disk write was queued.
            DispatchQueue::main().async([weak, key, image] {
                if (auto s = weak.lock(); s && s->owner) s->owner->finish(key, image, kMissingFor);
            });
        });
    task->resume();
}

void TileStore::finish(const TileKey& key, std::shared_ptr<const Image> image, double retryAfter) {
    // The key stops running first, so that pump() can fill its slot.
    running_.erase(key);
    if (image) {
        remember(key, std::move(image));
    } else {
        missingUntil_[key] = Clock::current().monotonicNow() + retryAfter;
        // Bounded: the oldest marks go when there are many.
        if (missingUntil_.size() > 4096) {
            const double now = Clock::current().monotonicNow();
            std::erase_if(missingUntil_, [now](const auto& entry) { return entry.second <= now; });
            if (missingUntil_.size() > 4096) missingUntil_.clear();
        }
    }
    tell(key);
    pump();
}

void TileStore::remember(const TileKey& key, std::shared_ptr<const Image> image) {
    if (auto it = memoryIndex_.find(key); it != memoryIndex_.end()) {
        // A replaced entry's bytes are taken off first, so memoryBytes_ counts each key once.
        memoryBytes_ -= it->second->second->pixels().size() * 4;
        memory_.erase(it->second);
        memoryIndex_.erase(it);
    }
    // A picture clears any missing mark for its key.
    missingUntil_.erase(key);
    memoryBytes_ += image->pixels().size() * 4;
    memory_.emplace_front(key, std::move(image));
    memoryIndex_[key] = memory_.begin();
    // Evicts from the back, the least recently used end. The newest entry is kept even when it
    // alone is over the budget.
    while (memoryBytes_ > limits_.memoryBytes && memory_.size() > 1) {
        memoryBytes_ -= memory_.back().second->pixels().size() * 4;
        memoryIndex_.erase(memory_.back().first);
        memory_.pop_back();
    }
}

void TileStore::tell(const TileKey& key) {
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    // Iterates over a copy, so a listener that adds listeners while it is being told does not
    // disturb the loop.
    const auto listeners = listeners_;
    for (const auto& weak : listeners) {
        if (auto listener = weak.lock()) (*listener)(key);
    }
}

}  // namespace platform

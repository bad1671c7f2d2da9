#pragma once
// Map tiles: raster pictures in the {z}/{x}/{y} web-mercator scheme from the tile source the deployment names,
// kept in memory (bounded by bytes, least recently used out) and on disk (a folder per address template under
// the cache folder, bounded by bytes, oldest out, the server's caching headers honoured).
//
// Loads run at most four at once, in the order the map last asked for them (the tiles it shows first). A tile
// that is over the picture cap, not 256 or 512 pixels square, or not a picture is missing, as is one the server
// does not have; a missing tile is asked for again only after a while. Everything but the disk work and the
// decoding runs on the main thread; the owners of the store hear of each tile that came or went missing there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Image.h"

namespace platform {

class DispatchQueue;
class URLSession;

struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    auto operator<=>(const TileKey&) const = default;
    // Whether the numbers name a tile of the world: z within 0..30, x and y within 0..2^z−1.
    bool isValid() const;
};

// The deployment's tile settings ("MapTileURLTemplate", "MapTileMaxZoom", "MapTileAttribution",
// "MapLabelTileURLTemplate").
struct MapTileSettings {
    // An http or https address with {z}, {x} and {y}; empty: no tile source.
    std::string urlTemplate;
    int maximumZoom = 19;
    // Drawn in a corner of the map.
    std::string attribution;
    // The same source's names alone, clear where no name stands, of the same zooms, for the maps to lay over the
    // tiles (which then carry none); empty: the names are those the tiles carry.
    std::string labelUrlTemplate = {};
};

// Whether `urlTemplate` is an http or https address holding {z}, {x} and {y}.
bool isValidTileTemplate(const std::string& urlTemplate);

class TileStore {
public:
    struct Limits {
        std::size_t memoryBytes = std::size_t{96} << 20;
        std::size_t diskBytes = std::size_t{200} << 20;
        int concurrentLoads = 4;
    };

    // `cacheFolder`: the folder the per-template folders go in; empty keeps nothing on disk.
    TileStore(MapTileSettings settings, std::filesystem::path cacheFolder, Limits limits);
    TileStore(MapTileSettings settings, std::filesystem::path cacheFolder);
    ~TileStore();
    TileStore(const TileStore&) = delete;
    TileStore& operator=(const TileStore&) = delete;

    // The store the program's maps use: none set means no tile source.
    static std::shared_ptr<TileStore> shared();
    static void setShared(std::shared_ptr<TileStore> store);

    const MapTileSettings& settings() const { return settings_; }
    bool hasSource() const { return hasSource_; }
    // The store of the label tiles, when the settings name a source of them with the tiles' own: a quarter of
    // this store's limits, a folder of its own. None otherwise.
    const std::shared_ptr<TileStore>& labels() const { return labels_; }
    // The folder of this template's tiles (empty without a disk cache or a source).
    const std::filesystem::path& folder() const { return folder_; }

    // The tile when it is in memory.
    std::shared_ptr<const Image> tile(const TileKey& key);
    // Whether the tile is known to be missing now.
    bool isMissing(const TileKey& key) const;
    // Whether a load of the tile is waiting or running.
    bool isLoading(const TileKey& key) const;

    // Asks for the tiles (most wanted first) that are neither in memory nor known missing; the loads that
    // waited for an earlier wish and are no longer wished for are dropped.
    void want(const std::vector<TileKey>& keys);

    // Told on the main thread after a tile came into memory or turned out missing.
    using Listener = std::function<void(const TileKey&)>;
    // Returns a token; the listener is kept until the token goes.
    std::shared_ptr<void> addListener(Listener listener);

    // The address of a tile, made of the template and the tile's numbers.
    std::string addressOf(const TileKey& key) const;
    // Where a tile lies on disk (numbers only in the path).
    std::filesystem::path pathOf(const TileKey& key) const;

    // Tests and the benchmark: puts a picture in memory as though it had loaded.
    void insertForTesting(const TileKey& key, std::shared_ptr<const Image> image);
    // The number of loads sent to the network so far.
    int networkRequestCount() const { return networkRequests_; }

private:
    struct Shared;
    void pump();
    void startLoad(const TileKey& key);
    void fetch(const TileKey& key, std::optional<std::string> diskBytes, std::string etag, std::string lastModified);
    void finish(const TileKey& key, std::shared_ptr<const Image> image, double retryAfter);
    void remember(const TileKey& key, std::shared_ptr<const Image> image);
    void tell(const TileKey& key);

    MapTileSettings settings_;
    bool hasSource_ = false;
    std::shared_ptr<TileStore> labels_;
    std::filesystem::path folder_;
    Limits limits_;
    std::shared_ptr<Shared> shared_;

    // Memory: most recently used at the front.
    std::list<std::pair<TileKey, std::shared_ptr<const Image>>> memory_;
    std::map<TileKey, decltype(memory_)::iterator> memoryIndex_;
    std::size_t memoryBytes_ = 0;
    // Tiles missing until a monotonic time.
    std::map<TileKey, double> missingUntil_;
    std::vector<TileKey> waiting_;
    std::set<TileKey> running_;
    int networkRequests_ = 0;
    std::list<std::weak_ptr<Listener>> listeners_;
};

}  // namespace platform

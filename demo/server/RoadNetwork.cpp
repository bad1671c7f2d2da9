/*
 * Builds a routable graph of the demo map's streets and answers nearest-street and quickest-drive
 * questions over it. The constructor merges street points less than a metre apart into shared
 * nodes and records each street's name and speed under one index that the segments refer to.
 * nearest scans every segment; quickest works on a copy of the graph, splits the segments under
 * the two places so that both become nodes, runs a shortest-time search over both directions of
 * each segment, and groups the path into runs on one street. The stored graph is only built by the
 * constructor; the query methods are const.
 */
#include "RoadNetwork.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <queue>
#include <utility>

namespace demo {

namespace {

using platform::Coordinate;

// Points closer than this are one point of the network.
constexpr double kSamePointMetres = 1.0;

// The point of the segment a-b nearest `place`, measured flat around `place` (the town's segments are short).
Coordinate nearestOnSegment(const Coordinate& place, const Coordinate& a, const Coordinate& b) {
    // Longitude differences are scaled by the cosine of the place's latitude so that east and
    // north distances are comparable; at latitude 59.9 the scale is about 0.50.
    const double scale = std::cos(place.latitude * std::numbers::pi / 180.0);
    const double ax = (a.longitude - place.longitude) * scale, ay = a.latitude - place.latitude;
    const double bx = (b.longitude - place.longitude) * scale, by = b.latitude - place.latitude;
    const double dx = bx - ax, dy = by - ay;
    const double squared = dx * dx + dy * dy;
    // The place is the origin, so t is its projection onto a-b as a fraction of a-b, clamped to
    // the segment; a segment of zero length gives t = 0, point a.
    const double t = squared > 0 ? std::clamp(-(ax * dx + ay * dy) / squared, 0.0, 1.0) : 0.0;
    // The result is interpolated in plain degrees; the scale only mattered for choosing t.
    return {a.latitude + t * (b.latitude - a.latitude), a.longitude + t * (b.longitude - a.longitude)};
}

}  // namespace

double RoadNetwork::speedOf(const std::string& streetClass) {
    // E.g. a primary street at 50 km/h is 50 / 3.6 = 13.9 m/s; any class other than primary or
    // secondary counts as 30 km/h.
    const double kmh = streetClass == "primary" ? 50 : streetClass == "secondary" ? 40 : 30;
    return kmh / 3.6;
}

std::vector<Coordinate> RoadNetwork::Drive::line() const {
    std::vector<Coordinate> line;
    for (const auto& run : runs) {
        for (const auto& point : run.line) {
            // Consecutive runs share their joining point, which is added once.
            if (line.empty() || !(line.back() == point)) line.push_back(point);
        }
    }
    // A drive that starts where it ends is still a line.
    if (line.size() == 1) line.push_back(line.front());
    return line;
}

RoadNetwork::RoadNetwork(const DemoMap& map) {
    // Searches every existing node for each point and reuses the first one within
    // kSamePointMetres, so streets meeting at one point are joined at one node.
    const auto nodeFor = [this](const Coordinate& point) {
        for (std::size_t i = 0; i < graph_.nodes.size(); ++i) {
            if (platform::distanceBetween(graph_.nodes[i], point) < kSamePointMetres) return i;
        }
        graph_.nodes.push_back(point);
        return graph_.nodes.size() - 1;
    };
    for (const auto& street : map.streets) {
        const std::size_t index = streetNames_.size();
        streetNames_.push_back(street.name);
        streetSpeeds_.push_back(speedOf(street.streetClass));
        for (std::size_t i = 1; i < street.line.size(); ++i) {
            const auto a = nodeFor(street.line[i - 1]);
            const auto b = nodeFor(street.line[i]);
            // Two consecutive points merged into one node give no segment.
            if (a != b) graph_.segments.push_back({a, b, index});
        }
    }
}

std::optional<RoadNetwork::Nearest> RoadNetwork::nearestOn(const Graph& graph, const Coordinate& place) const {
    if (!platform::isValidCoordinate(place)) return std::nullopt;
    std::optional<Nearest> best;
    for (std::size_t i = 0; i < graph.segments.size(); ++i) {
        const auto& segment = graph.segments[i];
        const auto point = nearestOnSegment(place, graph.nodes[segment.a], graph.nodes[segment.b]);
        const double metres = platform::distanceBetween(place, point);
        // The strict comparison keeps the first segment on ties; with no segments the result stays
        // empty.
        if (!best || metres < best->metres) best = Nearest{i, point, metres};
    }
    return best;
}

std::size_t RoadNetwork::nodeAt(Graph& graph, const Nearest& nearest) {
    // A copy, taken before the split below changes this segment's end and pushes to the vector.
    const Segment segment = graph.segments[nearest.segment];
    for (const auto end : {segment.a, segment.b}) {
        // A point within a metre of an existing end reuses that node instead of splitting the
        // segment.
        if (platform::distanceBetween(graph.nodes[end], nearest.point) < kSamePointMetres) return end;
    }
    const std::size_t node = graph.nodes.size();
    graph.nodes.push_back(nearest.point);
    // The segment a-b becomes a-node plus node-b on the same street, so the route geometry stays
    // the same.
    graph.segments[nearest.segment].b = node;
    graph.segments.push_back({node, segment.b, segment.street});
    return node;
}

std::optional<RoadNetwork::Place> RoadNetwork::nearest(const Coordinate& place) const {
    const auto found = nearestOn(graph_, place);
    if (!found) return std::nullopt;
    return Place{found->point, streetNames_[graph_.segments[found->segment].street], found->metres};
}

std::optional<RoadNetwork::Drive> RoadNetwork::quickest(const Coordinate& from, const Coordinate& to) const {
    // The two places become nodes of a copy of the network, cutting the segments they lie on.
    Graph graph = graph_;
    const auto nearFrom = nearestOn(graph, from);
    if (!nearFrom || nearFrom->metres > kMaxOffNetworkMetres) return std::nullopt;
    const std::size_t start = nodeAt(graph, *nearFrom);
    // Searched on the graph already split at the start, so when both places lie on one segment the
    // end cuts one of its halves.
    const auto nearTo = nearestOn(graph, to);
    if (!nearTo || nearTo->metres > kMaxOffNetworkMetres) return std::nullopt;
    const std::size_t end = nodeAt(graph, *nearTo);

    Drive drive;
    drive.from = Place{graph.nodes[start], streetNames_[graph.segments[nearFrom->segment].street], nearFrom->metres};
    drive.to = Place{graph.nodes[end], streetNames_[graph.segments[nearTo->segment].street], nearTo->metres};

    // Every street is driven both ways, at its speed.
    struct Edge {
        std::size_t to = 0;
        std::size_t street = 0;
        double metres = 0;
        double seconds = 0;
    };
    std::vector<std::vector<Edge>> edges(graph.nodes.size());
    for (const auto& segment : graph.segments) {
        const double metres = platform::distanceBetween(graph.nodes[segment.a], graph.nodes[segment.b]);
        // E.g. 100 m of primary street takes 100 / 13.9 = 7.2 seconds; each segment is added in
        // both directions.
        const double seconds = metres / streetSpeeds_[segment.street];
        edges[segment.a].push_back({segment.b, segment.street, metres, seconds});
        edges[segment.b].push_back({segment.a, segment.street, metres, seconds});
    }

    constexpr double kNever = std::numeric_limits<double>::infinity();
    std::vector<double> seconds(graph.nodes.size(), kNever);
    std::vector<const Edge*> cameBy(graph.nodes.size(), nullptr);
    std::vector<std::size_t> cameFrom(graph.nodes.size(), 0);
    using Entry = std::pair<double, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    seconds[start] = 0;
    queue.emplace(0.0, start);
    while (!queue.empty()) {
        const auto [reached, node] = queue.top();
        queue.pop();
        // An entry whose time is worse than the best known is an outdated copy of a node queued
        // earlier, and is skipped.
        if (reached > seconds[node]) continue;
        // Once the end is popped its time is final, so the search can stop.
        if (node == end) break;
        for (const auto& edge : edges[node]) {
            const double next = reached + edge.seconds;
            if (next < seconds[edge.to]) {
                seconds[edge.to] = next;
                // Points into `edges`, which is not changed again, so the pointer stays valid
                // while the path is rebuilt.
                cameBy[edge.to] = &edge;
                cameFrom[edge.to] = node;
                queue.emplace(next, edge.to);
            }
        }
    }
    // No path joins the two places.
    if (seconds[end] == kNever) return std::nullopt;

    std::vector<std::pair<std::size_t, const Edge*>> path;  // (from node, edge), last first
    // Walks back from the end by cameFrom; when start and end are one node the path is empty.
    for (std::size_t node = end; node != start; node = cameFrom[node]) path.emplace_back(cameFrom[node], cameBy[node]);
    std::reverse(path.begin(), path.end());

    for (const auto& [node, edge] : path) {
        // A new run begins whenever the street name changes, so two streets with the same name,
        // driven one after the other, form one run.
        if (drive.runs.empty() || drive.runs.back().street != streetNames_[edge->street]) {
            drive.runs.push_back(Run{streetNames_[edge->street], {graph.nodes[node]}, 0, 0});
        }
        auto& run = drive.runs.back();
        run.line.push_back(graph.nodes[edge->to]);
        run.metres += edge->metres;
        run.seconds += edge->seconds;
        drive.metres += edge->metres;
        drive.seconds += edge->seconds;
    }
    // A start and end on the same node give one run of no length from the start point to the end
    // point, so the drive still has a run and a line.
    if (drive.runs.empty()) drive.runs.push_back(Run{drive.from.street, {drive.from.point, drive.to.point}, 0, 0});
    return drive;
}

}  // namespace demo

#pragma once
// A filler of polygons in one solid colour over a picture of premultiplied ARGB pixels, by the non-zero rule, each
// pixel covered by the share of its square that lies inside. Made for the map's lines: thousands of edges a frame
// over a picture the size of the view, where only the pixels near a line are touched.
//
// Shapes are cut into bands of rows. Each edge adds, to the cells of the rows it crosses, the area it leaves on its
// right within each cell (signed by the way it runs); summed along a row from the left, the cells give each pixel the
// winding number integrated over its square, which is its coverage where shapes do not overlap, and at least 1
// where they do (a pixel on the edge of one shape inside another counts as whole). Only the runs of a row that an
// edge crossed are summed; between them the sum stays as it was, so a run inside a shape is filled whole and one
// outside is passed over.
//
// The filler keeps its buffers from one fill to the next (one band's cells, not a picture's).

#include <cstdint>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform {

class PolygonFill {
public:
    // Starts the shapes of a fill of a `width` × `height` picture; shapes are given in its pixels.
    void begin(int width, int height);
    void moveTo(Point p);
    void lineTo(Point p);
    // Ends the shape being given (a shape is also closed by the next moveTo and by finish).
    void closePath();
    // The shapes are drawn a band of rows at a time, for a caller that draws the picture band by band and wants each
    // band's shapes drawn while its pixels are still in the cache: finish() once the shapes are given, then
    // fillBand() for the bands in order from the top, each starting at a multiple of kBandRows, which draws the
    // shapes' part in those rows in `colour` (premultiplied ARGB) over `pixels` (`width` a row).
    static constexpr int kBandRows = 16;
    void finish();
    void fillBand(std::uint32_t* pixels, std::uint32_t colour, int bandTop);

private:
    struct Edge {
        // Top to bottom; `winding` +1 where the edge ran downwards, −1 where it ran upwards.
        double x0, y0, x1, y1;
        float winding;
    };
    void addEdge(Point a, Point b);
    void accumulate(const Edge& edge, int bandTop, int bandRows);
    void scanRow(int row, std::uint32_t* pixels, std::uint32_t colour);

    int width_ = 0, height_ = 0;
    Point start_{}, last_{};
    bool open_ = false;
    std::vector<Edge> edges_;
    std::vector<const Edge*> active_;
    // The first edge not yet in active_ (edges_ is in order of its tops once finished).
    std::size_t next_ = 0;
    // One band's cells, (width + 2) a row, and a bit a chunk of cells for each chunk an edge touched.
    std::vector<float> cells_;
    std::vector<std::uint64_t> touched_;
    int stride_ = 0, words_ = 0;
};

}  // namespace platform

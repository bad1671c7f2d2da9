#pragma once
// The drawing properties of a view: corner radius, border, shadow, rasterisation, and sublayers such as a
// gradient. Every view owns one layer; sublayers are placed in the view's own coordinates. A change to any
// of them asks the view that hosts them to be drawn again.

#include <memory>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform {

class View;

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // The frame of a sublayer in its superlayer's coordinates. A view's own layer follows the view's bounds.
    Rect frame() const { return frame_; }
    void setFrame(Rect frame);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // Clips the content and the sublayers to the rounded bounds.
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);

    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color color);

    // The shadow shows only while its opacity is above 0 (the start value).
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(Color color);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);

    // Drawn once into a cached bitmap at `rasterizationScale` and reused while nothing changes.
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool rasterize);
    double rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(double scale);

    // Sublayers in drawing order, the last on top; all are drawn below the view's subviews.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void removeFromSuperlayer();
    Layer* superlayer() const { return superlayer_; }

    // How far the shadow reaches beyond the bounds on each side (0 without a shadow).
    EdgeInsets shadowOutsets() const;

    // The view that draws this layer: its own view, or the view of the layer it sits in.
    View* hostView() const;

protected:
    // Asks the host view to be drawn again.
    void changed();

private:
    friend class View;
    View* ownerView_ = nullptr;  // set for a view's own layer
    Layer* superlayer_ = nullptr;
    Rect frame_;
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    Color shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    bool shouldRasterize_ = false;
    double rasterizationScale_ = 1;
    std::vector<std::shared_ptr<Layer>> sublayers_;
};

// A layer filled with a linear gradient: colours (alpha included) placed at locations between 0 and 1 along
// the line from startPoint to endPoint (unit coordinates of the layer: (0, 0) top left, (1, 1) bottom right).
// Without locations the colours are spread evenly.
class GradientLayer : public Layer {
public:
    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> colors);
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations);
    Point startPoint() const { return startPoint_; }
    Point endPoint() const { return endPoint_; }

    // The colour stops to paint: one location per colour, evenly spread when none (or a wrong number) are set.
    std::vector<std::pair<double, Color>> stops() const;

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
    Point startPoint_{0.5, 0};
    Point endPoint_{0.5, 1};
};

// A layer that strokes an open line through its points (in the layer's own coordinates), with round joins and
// ends; fewer than two points draw nothing.
class ShapeLayer : public Layer {
public:
    const std::vector<Point>& points() const { return points_; }
    void setPoints(std::vector<Point> points);
    Color strokeColor() const { return strokeColor_; }
    void setStrokeColor(Color color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);

private:
    std::vector<Point> points_;
    Color strokeColor_ = Color::black();
    double lineWidth_ = 1;
};

}  // namespace platform

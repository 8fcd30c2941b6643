// GImage and GImageBox: the abstract picture base and the box that every
// generated grey look is built from.
#include "gui/widgets/GImage.h"

#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"

// Provides the common picture base and a box widget drawn entirely from lines and rectangles, with
// factories for these boxes and other image widgets. Box style bits and colours come from the
// property store or from the creating code. At draw time BeginDraw may first replace the colour
// with the parent's, then Draw paints from back to front: shadow, body, border, cross.
const GFlagEntry gImageStyleFlags[] = {
    {"IS_INHERITCOLOR", 0, IS_INHERITCOLOR},
    {nullptr, 0, 0},
};

const GFlagEntry gImageBoxStyleFlags[] = {
    {"IBS_FILL", 0, IBS_FILL},           {"IBS_SHADOW", 0, IBS_SHADOW},       {"IBS_BUTTON", 0, IBS_BUTTON},
    {"IBS_ETCHED", 0, IBS_ETCHED},       {"IBS_GOURAUD", 0, IBS_GOURAUD},     {"IBS_X", 0, IBS_X},
    {"IBS_THINFRAME", 0, IBS_THINFRAME}, {"IBS_THICKFRAME", 0, IBS_THICKFRAME}, {nullptr, 0, 0},
};

// ---------------------------------------------------------------- GImage

GImage::GImage(GUI* parent) : GWidget(parent) {
    // Pictures start disabled, visible and out of the tab order; properties read later may still
    // change this.
    mStyle |= GS_DISABLE;
    mStyle &= ~(GS_HIDE | GS_TAB);
}

int GImage::ReadProperties(GPropertyStore* store) {
    if (store) store->ReadFlags("GImage.mImageStyle", mImageStyle, gImageStyleFlags, 0);
    return GWidget::ReadProperties(store);
}

int GImage::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteFlags("GImage.mImageStyle", mImageStyle, gImageStyleFlags, 0);
    return GWidget::WriteProperties(store);
}

int GImage::OnSetCursor(GDisplayDriver*) { return 0; }

int GImage::BeginDraw(GDisplayDriver* driver) {
    const int refused = GUI::BeginDraw(driver);
    // Copied at each draw, so a parent's colour change shows without any notice to the picture. It
    // overwrites the picture's own mColor, and happens even when the base refuses the draw.
    if ((mImageStyle & IS_INHERITCOLOR) && mParent) mColor = mParent->mColor;
    return refused;
}

// ---------------------------------------------------------------- GImageBox

namespace {

const char* const kCornerKeys[4] = {"GImageBox.mColorUL", "GImageBox.mColorUR", "GImageBox.mColorBL",
                                    "GImageBox.mColorBR"};

}  // namespace

int GImageBox::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFlags("GImageBox.mBoxStyle", mBoxStyle, gImageBoxStyleFlags, 0);
        // The order must match kCornerKeys: upper left, upper right, bottom left, bottom right.
        uint32_t* corners[4] = {&mColorUL, &mColorUR, &mColorBL, &mColorBR};
        for (int i = 0; i < 4; ++i) {
            GColor color(*corners[i]);
            store->ReadColor(kCornerKeys[i], color, GColor(0u));
            *corners[i] = color;
        }
    }
    return GImage::ReadProperties(store);
}

int GImageBox::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFlags("GImageBox.mBoxStyle", mBoxStyle, gImageBoxStyleFlags, 0);
        // The corner colours mean something only for a gradient.
        if (mBoxStyle & IBS_GOURAUD) {
            // Without the gradient style the corner colours are not saved, so colours set on a
            // plain box are lost on a round trip.
            const uint32_t corners[4] = {mColorUL, mColorUR, mColorBL, mColorBR};
            for (int i = 0; i < 4; ++i) store->WriteColor(kCornerKeys[i], GColor(corners[i]), GColor(0u));
        }
    }
    return GImage::WriteProperties(store);
}

void GImageBox::Draw(GDisplayDriver* driver) {
    const GRect r = driver->GetWidgetRect();
    driver->SelectPalette(GetPalette());
    if (mBoxStyle & IBS_SHADOW) {
        const GColor shadow = driver->GetColor(CLRS_DROPSHADOW);
        // Drawn before the body so that the body covers all but the strip showing at the right and
        // bottom. It is solid for fill and button boxes and an outline otherwise.
        driver->DrawRect(r.Offset(GPoint(2, 2)), &shadow, (mBoxStyle & (IBS_FILL | IBS_BUTTON)) ? 1 : 0);
    }
    const int filled = (mBoxStyle & (IBS_FILL | IBS_ETCHED | IBS_BUTTON)) ? 1 : 0;
    if (mBoxStyle & IBS_GOURAUD) {
        const GColor ul(mColorUL), ur(mColorUR), br(mColorBR), bl(mColorBL);
        // The driver takes the corners clockwise from the upper left, so bottom right comes before
        // bottom left, unlike the order of the property keys.
        driver->DrawRect4(r, &ul, &ur, &br, &bl, filled);
    } else {
        const GColor body(mColor);
        driver->DrawRect(r, &body, filled);
    }
    // An empty box has no room for a border, and taking the line widths off below would make its
    // size negative.
    if (r.width == 0 || r.height == 0) return;

    GRect q = r;
    // Pulls the far edges in by one line so that the right and bottom lines fall inside the box:
    // at x = 0, a width of 100 and a line width of 1 put the right line at 99.
    q.width -= driver->GetLineWidth(1);
    q.height -= driver->GetLineWidth(0);
    const GPoint tl = q.GetTopLeft(), tr = q.GetTopRight(), br = q.GetBottomRight(), bl = q.GetBottomLeft();
    auto line = [driver](const GPoint& from, const GPoint& to, uint32_t color) {
        driver->DrawLine(from, to, color, color);
    };
    // Only one border is drawn: thick wins over thin, and thin over the raised or sunken look. The
    // second outline of the thick frame lies one unit outside the first.
    if (mBoxStyle & IBS_THICKFRAME) {
        const GColor edge = driver->GetColor(CLRS_EDGE);
        driver->DrawRect(q, &edge, 0);
        q.Inflate(1);
        driver->DrawRect(q, &edge, 0);
    } else if (mBoxStyle & IBS_THINFRAME) {
        const uint32_t edge = driver->GetColor(CLRS_EDGE);
        line(tl, tr, edge);
        line(tr, br, edge);
        line(bl, br, edge);
        line(tl, bl, edge);
    } else if (mBoxStyle & (IBS_BUTTON | IBS_ETCHED)) {
        // Raised: light on the top and left edges; sunken: the other way round.
        const bool raised = (mBoxStyle & IBS_BUTTON) != 0;
        const uint32_t lit = driver->GetColor(raised ? CLRS_EDGEHILITE : CLRS_EDGESHADOW);
        const uint32_t dark = driver->GetColor(raised ? CLRS_EDGESHADOW : CLRS_EDGEHILITE);
        line(tl, tr, lit);
        line(tl, bl, lit);
        line(tr, br, dark);
        line(bl, br, dark);
    }
    // Independent of the border chosen above. The corners were taken before the thick frame grew
    // q, so the cross spans the inner outline.
    if (mBoxStyle & IBS_X) {
        const uint32_t edge = driver->GetColor(CLRS_EDGE);
        line(tl, br, edge);
        line(tr, bl, edge);
    }
}

// ---------------------------------------------------------------- registration

GUI* GUI_CreateGImageBox(void* parent) { return new (0, "GImageBox") GImageBox(static_cast<GUI*>(parent)); }
// The factories take the parent as void* to share one signature; the cast checks nothing, so the
// caller must really pass a GUI pointer.
GUI* GUI_CreateGStaticImage(void* parent) { return new (0, "GStaticImage") GStaticImage(static_cast<GUI*>(parent)); }
GUI* GUI_CreateGAnimImage(void* parent) { return new (0, "GAnimImage") GAnimImage(static_cast<GUI*>(parent)); }
GUI* GUI_CreateGImageBar(void* parent) { return new (0, "GImageBar") GImageBar(static_cast<GUI*>(parent)); }
GUI* GUI_CreateGGripper(void* parent) { return new (0, "GGripper") GGripper(static_cast<GUI*>(parent)); }
GUI* GUI_CreateGSimpleImage(void* parent) { return new (0, "GSimpleImage") GSimpleImage(static_cast<GUI*>(parent)); }

namespace {

}  // namespace

// The box is returned without being begun, so the caller can still set its name, bounds and colour
// first, as GUI_BeginGreyParts does. Null means it could not be made.
GImageBox* GUI_CreateBoxPart(GUI* parent, uint32_t boxStyle) {
    GImageBox* box = new (0, "GImageBox") GImageBox(parent);
    if (box) box->mBoxStyle = boxStyle;
    return box;
}

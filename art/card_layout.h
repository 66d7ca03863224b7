#pragma once

// The fortune card's text lines and its two ways of painting, apart from
// Ink::card so that tests can read the lines and compare the paintings.

#include "art/ink.h"
#include "core/card.h"

#include <QImage>
#include <QPointF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace lumora::Ink {

// One line drawn by the centred-text rule.
struct CardLine {
    QString text;
    QPointF anchor;
    TextStyle style;
    std::optional<double> maxWidth;
};

// Every text of a card, decided before anything is painted.
struct CardText {
    int year = 0;  // the season's New Year, else the day's own year
    CardLine title;
    CardLine yearLine;
    CardLine label;
    CardLine number;  // in the medallion's own space, centred on (600, 672)
    CardLine count;
    CardLine chinese;
    CardLine english;
    std::optional<CardLine> footer;  // absent when the year has no season
};

// The lines of `card` for a user in `region` ("TW", none when the locale has
// no region) with the preferred languages `preferredLanguages`.
CardText cardText(const Card& card, std::optional<std::string> region,
                  const std::vector<std::string>& preferredLanguages);
// The lines for the user's own locale settings.
CardText cardText(const Card& card);

// The card painted item by item, with nothing cached: the reference that the
// cached painting of Ink::card must match.
QImage cardUncached(const CardText& text, double scale);
// The card as Ink::card paints it: the background that every card shares
// comes from a cache, the rest is painted over it.
QImage cardCached(const CardText& text, double scale);

}  // namespace lumora::Ink

// The fortune card at scale 1, as the card window renders it.

#include "art/card.h"
#include "art/card_layout.h"
#include "core/card.h"
#include "core/wish.h"

#include <benchmark/benchmark.h>

namespace lumora {
namespace {

Card sampleCard()
{
    return Card{12, 88, Wish::all()[1], Day(2027, 2, 6), Language::english};
}

// What the card window calls; the shared background is cached after the first card.
void Card(benchmark::State& state)
{
    const lumora::Card card = sampleCard();
    for (auto _ : state) benchmark::DoNotOptimize(Ink::card(card, 1));
}
BENCHMARK(Card)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Every item painted in place: the naive figure, and the cost of the first card.
void CardUncached(benchmark::State& state)
{
    const Ink::CardText text = Ink::cardText(sampleCard());
    for (auto _ : state) benchmark::DoNotOptimize(Ink::cardUncached(text, 1));
}
BENCHMARK(CardUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace
}  // namespace lumora

#ifndef PAIREDROUNDS_H
#define PAIREDROUNDS_H

#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

// Two paths measured in turn, A, B, A, B, ..., so that a load that comes and
// goes on the machine falls on both alike. Each path gives its cost of one
// round (time per unit: lower is better); the figure that holds a target is
// the median of the paired ratios A/B, with their range as its spread.
struct PairedFigures {
    double medianA = 0;     // median cost of path A
    double medianB = 0;     // median cost of path B
    double ratio = 0;       // median of the paired ratios A/B
    double lowRatio = 0;    // smallest paired ratio
    double highRatio = 0;   // largest paired ratio
    int rounds = 0;

    // The ratio cell of the table: "1.07x [1.02-1.15]".
    QString ratioCell() const
    {
        return QStringLiteral("%1x [%2-%3]")
            .arg(ratio, 0, 'f', 2)
            .arg(lowRatio, 0, 'f', 2)
            .arg(highRatio, 0, 'f', 2);
    }
};

inline double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Summarises rounds of paired costs; a pair with a failed side (cost <= 0)
// is left out.
inline PairedFigures pairedFigures(const std::vector<double> &costsA, const std::vector<double> &costsB)
{
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(costsA.size(), costsB.size()); ++i) {
        if (costsA[i] <= 0 || costsB[i] <= 0)
            continue;
        a.push_back(costsA[i]);
        b.push_back(costsB[i]);
        ratios.push_back(costsA[i] / costsB[i]);
    }
    PairedFigures figures;
    if (ratios.empty())
        return figures;
    figures.medianA = medianOf(a);
    figures.medianB = medianOf(b);
    figures.ratio = medianOf(ratios);
    figures.lowRatio = *std::min_element(ratios.begin(), ratios.end());
    figures.highRatio = *std::max_element(ratios.begin(), ratios.end());
    figures.rounds = int(ratios.size());
    return figures;
}

// Runs `rounds` pairs, A before B in each.
inline PairedFigures pairedRounds(int rounds, const std::function<double()> &costA,
                                  const std::function<double()> &costB)
{
    std::vector<double> a;
    std::vector<double> b;
    for (int round = 0; round < rounds; ++round) {
        a.push_back(costA());
        b.push_back(costB());
    }
    return pairedFigures(a, b);
}

#endif

#pragma once
// The printed report of a project set: a frame with the budget gauge and the column titles on every page,
// one line per project, and the sums at the end. It prints what the set window shows, in the list's order.
#include "framework/listcontent.h"
#include <QString>

class Graphics;

struct SetReportData {
    QString title;
    const ListContent* list = nullptr; // name, costs, budget, share
    QString summeGeld, summeBudget, summeProzent;
    qint64 gbudget = 0, gbudgetsumme = 0;
    double mwst = 0;
};

namespace SetReport {
// Lines per page on a page of that height; at least one, so a short page still makes progress.
int rowsPerPage(int height);
// Draws every page; pagenr counts the pages begun (set it to 0 before the first).
void printing(Graphics& g, const SetReportData& data, int& pagenr);
void printheader(Graphics& g, const SetReportData& data, int& pagenr);
} // namespace SetReport

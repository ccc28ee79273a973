#pragma once

#include <QString>

#include "PdfExporter.h"
#include "report/IncidentReport.h"

class QPagedPaintDevice;

// Paints an incident document: title and facts, the readings chart with the
// alarm's moment marked, then every table, continued over as many A4 pages
// as it takes, each with "page k / N". Same fonts as every other report.
namespace incidentpdf {

PdfExporter::Outcome render(QPagedPaintDevice &device, const report::IncidentDocument &document,
                            const QString &fontAssetPath = QStringLiteral("fonts/b.ttf"));
// Writes the PDF file (replacing `path` only when complete).
PdfExporter::Outcome writePdf(const QString &path, const report::IncidentDocument &document,
                              const QString &fontAssetPath = QStringLiteral("fonts/b.ttf"));

} // namespace incidentpdf

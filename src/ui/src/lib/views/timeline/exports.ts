// The timeline's exports: the board as a picture (PNG, or a PDF page) and
// the lanes as a Word outline, both for what the filters show.

import { api } from '../../client/api';
import { getProjectDisplayTitle } from '../../stores/app.svelte';
import { chapterLine, dateLine } from './layout';
import type { TimelineModel } from './model.svelte';
import { drawPicture, exportBaseName, exportSubtitle, pageTheme, pictureSize, pictureTicks, renderPng, type Picture } from './picture';
import { plotlineName } from './edits';
import { tl } from './timeline.svelte';

function subtitle(m: TimelineModel): string {
  const entry = tl.filterEntry ? (m.entryById.get(tl.filterEntry)?.name ?? null) : null;
  return exportSubtitle(plotlineName(tl.filterPlotline), entry);
}

function buildPicture(m: TimelineModel): Picture {
  const z = 12 + 34 * m.periods.rows;
  return {
    title: getProjectDisplayTitle() ?? 'Timeline',
    subtitle: subtitle(m),
    laneHeaderWidth: tl.nameCol,
    trackWidth: m.width,
    rulerHeight: z + 42,
    markerTickTop: z,
    laneRowH: m.metrics.rowH,
    lanePadTop: 12,
    ticks: pictureTicks(m.axis, tl.px, tl.calendar, tl.unitLabel),
    markers: m.periods.periods.map((p) => ({
      label: p.marker.label,
      labelX: p.width !== null ? p.left + p.width / 2 : p.left,
      row: p.row,
      startPx: p.left,
      widthPx: p.width,
      color: p.marker.color
    })),
    lanes: m.placed.map((pl) => ({
      name: pl.lane.name,
      color: pl.lane.color,
      height: pl.height,
      items: pl.items.map((i) => ({ title: i.event.title || 'Untitled', x: i.x, row: i.row, width: i.width })),
      gaps: pl.gaps
    })),
    theme: pageTheme()
  };
}

function buildOutline(m: TimelineModel) {
  return {
    title: getProjectDisplayTitle() ?? 'Timeline',
    subtitle: subtitle(m),
    plotlines: m.lanes.map((lane) => ({
      name: lane.name,
      events: lane.events.map((e) => ({
        title: e.title,
        date: e.story_date_label || dateLine(e, tl.calendar, tl.unitLabel),
        gap: '',
        document: e.document_id ? chapterLine(m.docById.get(e.document_id), m.docById, m.numbers.chapter, m.folders) : '',
        characters: m
          .peopleFor(e)
          .map((p) => (p.age ? `${p.name} (${p.age})` : p.name))
          .join(', '),
        notes: e.description
      }))
    }))
  };
}

export async function runExport(m: TimelineModel, kind: 'png' | 'pdf' | 'docx'): Promise<void> {
  tl.exportMenu = false;
  tl.exporting = true;
  tl.exportError = null;
  const base = exportBaseName(getProjectDisplayTitle());
  try {
    if (kind === 'docx') {
      await api.exportTimelineOutlineDocx(buildOutline(m), base);
    } else {
      const picture = buildPicture(m);
      const { width: w, height: h } = pictureSize(picture);
      const png = await renderPng(drawPicture(picture), w, h);
      if (kind === 'png') await api.exportTimelinePng(png, base);
      else await api.exportTimelinePdf(png, base, { paper: 'fit', landscape: true, marginMm: 10 });
    }
  } catch (err) {
    tl.exportError = err instanceof Error ? err.message : String(err);
  } finally {
    tl.exporting = false;
  }
}

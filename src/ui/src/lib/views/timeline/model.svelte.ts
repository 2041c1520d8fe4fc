// What one timeline render reads: the lanes, the axis, the placed events,
// ruler ticks and periods, clashes and search results, all worked out from
// the store and the book once per change; the board element with its zoom
// and scrolling; opening, picking and adding events; the hover card's timer.
// The view makes one model and hands it to its parts through the context.

import { getContext, setContext, tick } from 'svelte';
import { assetUrl } from '../../client/transport';
import { appState, getImagesDir } from '../../stores/app.svelte';
import {
  bookDocs,
  buildLanes,
  clampPx,
  computeAxis,
  contentWidth,
  DENSITY,
  findClashes,
  fitPx,
  gapLabels,
  gridColumns,
  inTrash,
  keyToX,
  laneHeight,
  linkedIds,
  pageMeasure,
  peopleOf,
  placeLane,
  placePeriods,
  readingNumbers,
  roleColour,
  rulerTicks,
  searchEvents,
  trackViewport,
  visibleTickLabels,
  xToKey,
  zoomScroll,
  type CodexEntry,
  type DocumentLike,
  type Lane,
  type TimelineEvent
} from './layout';
import { unplacedDocs } from './notices';
import { tl } from './timeline.svelte';
import { UndoStack, undoTitle } from './undo';

const isMac = typeof navigator !== 'undefined' && /Mac/.test(navigator.userAgent);
const undoShortcut = isMac ? '⌘Z' : 'Ctrl+Z';

/** An event being dragged on the board: moved whole, or by its start or end. */
export interface EventDrag {
  kind: 'move' | 'start' | 'end';
  event: TimelineEvent;
  laneId: string;
  startX: number;
  startY: number;
  grab: number;
  active: boolean;
  newStart: number;
  newEnd: number | null;
  targetLane: string;
}

/** A lane dragged by its grip, and where it would drop. */
export interface LaneDrag {
  lane: Lane;
  startY: number;
  active: boolean;
  target: { id: string; after: boolean } | null;
}

/** A card dragged on the story-order grid. */
export interface CardDrag {
  event: TimelineEvent;
  laneId: string;
  sx: number;
  sy: number;
  x: number;
  y: number;
  active: boolean;
}

export class TimelineModel {
  // ---------------------------------------------------------------------------
  // The board and what is dragged on it

  boardEl: HTMLDivElement | null = $state(null);
  boardWidth = $state(1000);
  pointerOverBoard = false;
  /** When the last drag ended (ms), so that the click ending it opens nothing. */
  lastDropAt = 0;
  drag: EventDrag | null = $state(null);
  laneDrag: LaneDrag | null = $state(null);
  cardDrag: CardDrag | null = $state(null);
  readonly undo = new UndoStack();
  private hoverTimer: ReturnType<typeof setTimeout> | null = null;

  // ---------------------------------------------------------------------------
  // The book

  folders = $derived({ draftId: appState.draftId, researchId: appState.researchId, notesId: appState.notesId, trashId: appState.trashId });
  docs = $derived(appState.documents as unknown as DocumentLike[]);
  docById = $derived(new Map(this.docs.map((d) => [d.id, d])));
  book = $derived(bookDocs(this.docs, this.folders));
  numbers = $derived(readingNumbers(this.book));
  entries = $derived(appState.codexEntries as CodexEntry[]);
  entryById = $derived(new Map(this.entries.map((e) => [e.id, e])));
  fieldLabels = $derived(new Map((appState.codexEntryFields as { id: string; label: string }[]).map((f) => [f.id, f.label])));
  colourOf = (e: CodexEntry) => roleColour(e, appState.codexTypeOptions as Record<string, { name: string; color?: string | null }[]>);

  // ---------------------------------------------------------------------------
  // Lanes, filters, search

  visibleEvents = $derived(tl.events.filter((e) => !e.document_id || !inTrash(this.docById.get(e.document_id), this.docById, this.folders.trashId)));
  categories = $derived(
    [...(appState.codexSections as { id: string; name: string; position: number }[])].sort((a, b) => a.position - b.position)
  );
  laneChoices = $derived.by(() => {
    const linked = new Set(this.visibleEvents.flatMap((e) => linkedIds(e)));
    return this.categories.filter((c) => this.entries.some((en) => en.entry_type === c.id && linked.has(en.id)));
  });
  effectiveGroup = $derived(tl.groupBy === 'plotline' || this.laneChoices.some((c) => c.id === tl.groupBy) ? tl.groupBy : 'plotline');
  lanes = $derived(buildLanes(this.visibleEvents, tl.plotlines, this.effectiveGroup, this.entries, this.colourOf));
  clashes = $derived(findClashes(this.visibleEvents, this.entries));
  clashCount = $derived([...this.clashes.keys()].filter((id) => this.visibleEvents.some((e) => e.id === id)).length);
  filtering = $derived(tl.filterPlotline !== null || tl.filterEntry !== null);
  searchResults = $derived(searchEvents(this.visibleEvents, tl.searchText));
  empty = $derived(!tl.loading && tl.plotlines.length === 0 && this.visibleEvents.length === 0);
  hasEvents = $derived(this.visibleEvents.length > 0);
  unplaced = $derived(unplacedDocs(tl.events.map((e) => e.document_id), this.docs, this.book));
  grid = $derived(gridColumns(this.visibleEvents, this.docById, this.book, this.folders));

  readingOf = (e: TimelineEvent) => (e.document_id ? (this.numbers.reading.get(e.document_id) ?? null) : null);
  matches = (e: TimelineEvent) =>
    (!tl.filterPlotline || e.plotline_id === tl.filterPlotline) && (!tl.filterEntry || linkedIds(e).includes(tl.filterEntry));
  peopleFor = (e: TimelineEvent) => peopleOf(e, this.entryById, this.fieldLabels, tl.calendar, tl.unitLabel, this.colourOf);

  // ---------------------------------------------------------------------------
  // Placement on the board

  axis = $derived(computeAxis(this.visibleEvents, tl.markers));
  metrics = $derived(DENSITY[tl.density]);
  viewport = $derived(trackViewport(this.boardWidth, tl.nameCol));
  placed = $derived.by(() => {
    const opts = {
      density: tl.density,
      calendar: tl.calendar,
      unitLabel: tl.unitLabel,
      measure: pageMeasure,
      readingNumber: tl.showReading ? this.readingOf : undefined,
      clashes: tl.showClashes ? (e: TimelineEvent) => this.clashes.has(e.id) : undefined,
      peopleCount: (e: TimelineEvent) => this.peopleFor(e).length
    };
    return this.lanes.map((lane) => {
      const { items, rows } = placeLane(lane.events, this.axis, tl.px, opts);
      return {
        lane,
        items,
        rows,
        height: laneHeight(rows, this.metrics.rowH, tl.laneHeights[lane.id]),
        gaps: gapLabels(items, tl.calendar, tl.unitLabel, pageMeasure)
      };
    });
  });
  rightmost = $derived(Math.max(0, ...this.placed.flatMap((p) => p.items.map((i) => i.right))));
  width = $derived(contentWidth(this.axis, tl.px, this.viewport, this.rightmost));
  xOf = (k: number) => keyToX(this.axis, tl.px, k);
  ticks = $derived(rulerTicks(this.axis, tl.px, tl.calendar, tl.unitLabel));
  tickShown = $derived(visibleTickLabels(this.ticks, this.xOf, this.width, pageMeasure));
  periods = $derived(placePeriods(tl.markers, this.xOf, this.width, pageMeasure));

  backgroundUrl = $derived.by(() => {
    const dir = getImagesDir();
    return tl.background && dir ? assetUrl(`${dir}/${tl.background.file}`) : null;
  });

  undoLabel = $derived(tl.undoVersion >= 0 ? undoTitle(this.undo.last, undoShortcut) : '');
  undoEmpty = $derived(tl.undoVersion >= 0 && this.undo.size === 0);

  // ---------------------------------------------------------------------------
  // Zoom

  /** The story key under a client x on the board's track. */
  trackKeyAt(clientX: number): number {
    const track = this.boardEl?.querySelector('.tl-track') as HTMLElement | null;
    const left = track ? track.getBoundingClientRect().left : 0;
    return xToKey(this.axis, tl.px, clientX - left);
  }

  /** Zooms to `next` px per unit, keeping the key at `anchor` px of the track (default: its middle) in place. */
  async zoomTo(next: number, anchor?: number): Promise<void> {
    const board = this.boardEl;
    if (!board) {
      tl.px = clampPx(next);
      return;
    }
    const a = anchor ?? this.viewport / 2;
    const key = xToKey(this.axis, tl.px, board.scrollLeft + a);
    tl.px = clampPx(next);
    await tick();
    board.scrollLeft = zoomScroll(this.axis, key, tl.px, a);
  }
  zoomIn = () => this.zoomTo(tl.px * 1.5);
  zoomOut = () => this.zoomTo(tl.px / 1.5);

  /** The zoom that shows the whole story, labels included, scrolled to its start. */
  fit = async () => {
    let p = fitPx(this.axis, this.viewport);
    for (let i = 0; i < 4; i++) {
      const w = contentWidth(this.axis, p, this.viewport, this.rightAt(p));
      if (w <= this.viewport + 1) break;
      p = clampPx(((p * this.viewport) / w) * 0.98);
    }
    tl.px = p;
    await tick();
    if (this.boardEl) this.boardEl.scrollLeft = Math.max(0, keyToX(this.axis, tl.px, this.axis.dataMin) - 32);
  };

  private rightAt(p: number): number {
    const opts = { density: tl.density, calendar: tl.calendar, unitLabel: tl.unitLabel, measure: pageMeasure };
    return Math.max(0, ...this.lanes.flatMap((l) => placeLane(l.events, this.axis, p, opts).items.map((i) => i.right)));
  }

  // ---------------------------------------------------------------------------
  // Opening, adding and picking events

  /** Opens an event in the inspector (not the click that ends a drag). */
  open = (e: TimelineEvent) => {
    if (Date.now() - this.lastDropAt < 400) return;
    appState.selectedTimelineEvent = e;
    appState.showInspector = true;
    if (tl.viewMode === 'time') {
      void tick().then(() => {
        document.querySelector(`.tl-event[data-event-id="${CSS.escape(e.id)}"]`)?.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'smooth' });
      });
    }
  };

  /** Opens the inspector on a new event for `lane`, at `key` (default: after the lane's last). */
  newEvent = (lane: Lane | null, key?: number, documentId: string | null = null) => {
    const largest = lane && lane.events.length ? Math.max(...lane.events.map((e) => e.story_sort_key)) + 1 : 0;
    appState.newEventDefaultSortKey = key ?? largest;
    if (lane?.kind === 'plotline') appState.newEventLaneId = lane.plotlineId;
    else if (lane?.kind === 'entry') appState.newEventLaneId = [...tl.plotlines].sort((a, b) => a.position - b.position)[0]?.id ?? null;
    else appState.newEventLaneId = null;
    appState.newEventEntryIds = lane?.kind === 'entry' && lane.entryId ? [lane.entryId] : [];
    appState.newEventDocumentId = documentId;
    appState.selectedTimelineEvent = 'new';
    appState.showInspector = true;
  };

  /** A new event in a story-order cell, keyed after the column's last event. */
  addInCell = (lane: Lane, columnId: string) => {
    const inColumn = this.visibleEvents.filter((e) => this.grid.columnOf.get(e.id) === columnId);
    const key = inColumn.length ? Math.max(...inColumn.map((e) => e.end_sort_key ?? e.story_sort_key)) + 1 : Math.round(this.axis.dataMax) + 1;
    const column = this.grid.columns.find((c) => c.id === columnId);
    this.newEvent(lane, key, column?.docId ?? null);
  };

  /** Selects a search result (or the event asked for on opening), flashes it and scrolls it into view. */
  pick = async (e: TimelineEvent) => {
    tl.searchOpen = false;
    tl.searchText = '';
    appState.selectedTimelineEvent = e;
    appState.showInspector = true;
    tl.flashId = e.id;
    setTimeout(() => {
      if (tl.flashId === e.id) tl.flashId = null;
    }, 1600);
    await tick();
    if (this.boardEl && tl.viewMode === 'time') {
      const x = this.xOf(e.story_sort_key);
      this.boardEl.scrollTo({ left: Math.max(0, x - this.viewport / 2), behavior: 'smooth' });
    }
  };

  // ---------------------------------------------------------------------------
  // Hover card

  /** Shows the hover card for an event once the pointer has rested 320 ms. */
  hoverStart = (e: PointerEvent, ev: TimelineEvent, lane: Lane) => {
    if (this.drag) return;
    if (this.hoverTimer) clearTimeout(this.hoverTimer);
    const x = e.clientX;
    const y = e.clientY;
    this.hoverTimer = setTimeout(() => (tl.hover = { event: ev, lane, x, y }), 320);
  };
  closeHover = () => {
    if (this.hoverTimer) clearTimeout(this.hoverTimer);
    this.hoverTimer = null;
    tl.hover = null;
  };
}

/** One lane as placed on the board: its events' items and rows, its height and its gap labels. */
export type PlacedLane = TimelineModel['placed'][number];

const KEY = Symbol('timeline');

/** Makes the view's model and hands it to the view's parts. */
export function provideTimelineModel(): TimelineModel {
  return setContext(KEY, new TimelineModel());
}

export function timelineModel(): TimelineModel {
  return getContext<TimelineModel>(KEY);
}

// The fixed texts of the preamble of every typeset source, with {name}
// placeholders that preamble.cpp fills ({name:.N} stands for a number with N
// decimals). Blank-looking lines and trailing blanks are part of the texts.
#pragma once

#include <string_view>

namespace parvel::typst_markup::templates {

// Verse: indented on one side, in the element's look.
inline constexpr std::string_view kVerseBlock = R"TPL(#let verse-block(content) = {
  align({align}, block(
    inset: ({indent_side}: {inner:.2}em),
    above: {margin_top:.2}em,
    below: {margin_bottom:.2}em,
    {fill}{stroke}{radius})[
    #set par(first-line-indent: 0pt, justify: {justify})
    {par}#set text(font: "{font}", style: {style}, weight: {weight}, {size}hyphenate: false)
    {sc_open}#content{sc_close}
  ])
})TPL";

// Verse as a centred block of its own width.
inline constexpr std::string_view kVerseBlockCentred = R"TPL(#let verse-block(content) = {
  align(center, block(
    width: {width_percent}%,
    inset: {inner:.2}em,
    above: {margin_top:.2}em,
    below: {margin_bottom:.2}em,
    {fill}{stroke}{radius})[
    #set align({start})
    #set par(first-line-indent: 0pt, justify: {justify})
    {par}#set text(font: "{font}", style: {style}, weight: {weight}, {size}hyphenate: false)
    {sc_open}#content{sc_close}
  ])
})TPL";

// Attribution lines under quotations and epigraphs.
inline constexpr std::string_view kAttributionBlock = R"TPL(#let attribution-block(content) = {
  align({align}, block(
    {width}above: {margin_top:.2}em,
    below: {margin_bottom:.2}em,
    {inset}{fill}{stroke}{radius})[
    #set par(first-line-indent: 0pt, justify: {justify})
    {par}#set text(font: "{font}", style: {style}, weight: {weight}, {size}hyphenate: false)
    {sc_open}#content{sc_close}
  ])
})TPL";

// Inset blocks and written notes (NAME is the function).
inline constexpr std::string_view kInsetBlock = R"TPL(#let {name}(content) = {
  align({align}, block(
    inset: {inner:.2}em,
    above: {margin_top:.2}em,
    below: {margin_bottom:.2}em,
    {fill}{stroke}{radius})[
    #set par(first-line-indent: 0pt, justify: {justify})
    {par}#set text(font: "{font}", style: {style}, weight: {weight}, {size}hyphenate: false)
    {sc_open}#content{sc_close}
  ])
})TPL";

// The same as a centred block of its own width.
inline constexpr std::string_view kInsetBlockCentred = R"TPL(#let {name}(content) = {
  align(center, block(
    width: {width_percent}%,
    inset: {inner:.2}em,
    above: {margin_top:.2}em,
    below: {margin_bottom:.2}em,
    {fill}{stroke}{radius})[
    #set par(first-line-indent: 0pt, justify: {justify})
    {par}#set text(font: "{font}", style: {style}, weight: {weight}, {size}hyphenate: false)
    {sc_open}#content{sc_close}
  ])
})TPL";

// Conversation exchanges and their received and sent bubbles.
inline constexpr std::string_view kConversationBlocks = R"TPL(#let conv-block(content) = block(width: 100%, above: {margin_top:.2}em, below: {margin_bottom:.2}em, inset: {inner:.2}em, {fill}{stroke}{radius})[
  {par}#content
]
#let conv-received(content, name: "") = block(width: 100%, breakable: name == "", above: {gap_out}em, below: {gap_in}em, {
  if name != "" { block(width: 100%, above: 0em, below: {gap_in}em, align({received_align})[#text(size: {name_size_em:.2}em)[#smallcaps(name)]]) }
  block(width: 100%, above: 0em, below: 0em, align({received_align}, block(width: {width_pct}%, inset: (x: {bubble_x:.2}em, y: {bubble_y:.2}em), radius: (top-{square_side}: 0pt, top-{curved_side}: {bubble_radius:.1}pt, bottom-right: {bubble_radius:.1}pt, bottom-left: {bubble_radius:.1}pt), fill: rgb("{received_bg}"))[#set par(first-line-indent: 0pt, justify: false)
  #set text(font: "{font}", style: {style}, weight: {weight}, {size}hyphenate: false)
  {sc_open}#content{sc_close}]))
})
#let conv-sent(content, name: "") = block(width: 100%, breakable: name == "", above: {gap_out}em, below: {gap_in}em, {
  if name != "" { block(width: 100%, above: 0em, below: {gap_in}em, align({sent_align})[#text(size: {name_size_em:.2}em)[#smallcaps(name)]]) }
  block(width: 100%, above: 0em, below: 0em, align({sent_align}, block(width: {width_pct}%, inset: (x: {bubble_x:.2}em, y: {bubble_y:.2}em), radius: (top-{square_side}: {bubble_radius:.1}pt, top-{curved_side}: 0pt, bottom-right: {bubble_radius:.1}pt, bottom-left: {bubble_radius:.1}pt), fill: rgb("{sent_bg}"))[#set align({sent_align})
  #set par(first-line-indent: 0pt, justify: false)
  #set text(font: "{font}", style: {style}, weight: {weight}, {size}hyphenate: false)
  {sc_open}#content{sc_close}]))
}))TPL";

// Blockquotes between their side margins.
inline constexpr std::string_view kBlockquoteBlock = R"TPL(#let blockquote-block(content) = {
  pad(left: {pad_left:.2}em, right: {pad_right:.2}em)[#align({align}, block(
    inset: {inner:.2}em,
    above: {margin_top:.2}em,
    below: {margin_bottom:.2}em,
    {fill}{stroke}{radius})[
    #set par(first-line-indent: 0pt, justify: {justify})
    {par}#set text(font: "{font}", style: {style}, weight: {weight}, {size}hyphenate: false)
    {sc_open}#content{sc_close}
  ])]
})TPL";

// The opening of every source: metadata, states and the page rule up to its header.
inline constexpr std::string_view kPageSetupHead = R"TPL(// Generated by Parvel — do not edit

        #set document(
        title: "{title_str}",
        author: "{author_str}",
        )

        {widow_orphan_line}

        #let _book-title = state("_book-title", [{title_content}])
        #let _chapter-title = state("_chapter-title", "")
        #let _chapter-start-label = <_chapter-start>
        #let _section-end-label = <_section-end>
        #let _numbering-style = state("_numbering-style", "{initial_numbering}")

        #let _start-pages-state = state("_start-pages", (:))
        #let _end-pages-state = state("_end-pages", (:))
        #let _isolated-preview = state("_isolated-preview", false)
        #let _mark-chapter-start = context {
          let p = str(here().page())
          _start-pages-state.update(d => { let x = d; x.insert(p, true); x })
        }
        #let _mark-section-end = context {
          let p = str(here().page())
          _end-pages-state.update(d => { let x = d; x.insert(p, true); x })
        }
        #let _folio-off-state = state("_folio-off", ())
        #let _mark-folio-off = context {
          let p = here().page()
          _folio-off-state.update(a => a + (p,))
        }

        #let _m-inside = {inside}in
        #let _m-outside = {outside}in
        #set page(
        width: {width}in,
        height: {height}in,
        margin: (
            top: {top}in,
            bottom: {bottom}in,
            inside: {inside}in,
            outside: {outside}in,
        ),
        fill: rgb("{page_fill}"),
        header: )TPL";

// Running heads and folios: hidden on page 1, on chapter openers and on blank fillers.
inline constexpr std::string_view kPageGateG1 = R"TPL(    let pg = counter(page).get().first()
    let _sp = _start-pages-state.final()
    let _ep = _end-pages-state.final()
    let starts = _sp.at(str(here().page()), default: false)
    let next-starts = _sp.at(str(here().page() + 1), default: false)
    let own-end = _ep.at(str(here().page()), default: false)
    let is-blank-filler = next-starts and not own-end
    if here().page() > 1 and not starts and not is-blank-filler {)TPL";

// Folios on chapter openers too (and on page 1 of an isolated preview).
inline constexpr std::string_view kPageGateG2 = R"TPL(    let pg = counter(page).get().first()
    let _sp = _start-pages-state.final()
    let _ep = _end-pages-state.final()
    let next-starts = _sp.at(str(here().page() + 1), default: false)
    let own-end = _ep.at(str(here().page()), default: false)
    let is-blank-filler = next-starts and not own-end
    if (here().page() > 1 or _isolated-preview.final()) and not is-blank-filler {)TPL";

// Folios left off inside the recorded back-matter page ranges.
inline constexpr std::string_view kFolioOffOpen = R"TPL(      let _fo = _folio-off-state.final()
      let _here = here().page()
      let _bare = range(0, _fo.len(), step: 2).any(i => _fo.at(i) <= _here and _here <= _fo.at(i + 1, default: _fo.at(i)))
      if not _bare {)TPL";

// The drop cap: the letter sunk over several lines, text measured beside it.
inline constexpr std::string_view kDropCapFunction = R"TPL(#let drop-cap(prefix: "", letter, words, next-paras: (), letter-style: "normal") = context {
  let body-cap-h = measure(text(size: 1em)[H]).height
  let dc-unit-h  = measure(text(font: "{cap_font}", size: 1em)[H]).height
  let leading    = {leading:.3} * text.size

  let target-h   = {lines} * body-cap-h + {lines_minus_one} * leading + 0.5pt
  let dc-unit-h-pt = dc-unit-h.pt()
  let dc-size    = if dc-unit-h-pt == 0 { {lines} * 1em } else { (target-h.pt() / dc-unit-h-pt) * 1em }
  let dc = move(dy: {dy}em, text(
    font:   "{cap_font}",
    size:   dc-size,
    weight: "{cap_weight}",
    style:  letter-style,
    fill:   rgb("{cap_fill}"),
)[#prefix#letter])
  let em-extra     = measure(text(size: 1em)[x]).width * {letter_spacing:.3}
  let right-margin = text.size * {right_margin:.3}
  let indent       = measure(dc).width + em-extra + right-margin
  
  let all = words
  for p in next-paras { all += (none,) + p }
  let run(toks) = toks.map(t => if t == none { parbreak() } else { t }).join()

  layout(ly => {
    let col-w = calc.max(10pt, ly.width - indent)
    let fits(n) = measure(block(width: col-w)[
      #set text(hyphenate: false)
      #set par(first-line-indent: 0pt)
      #run(all.slice(0, n))
    ]).height <= target-h

    let find-k(lo, hi) = {
      if lo >= hi {
        lo
      } else {
        let mid = int((lo + hi + 1) / 2)
        if fits(mid) { find-k(mid, hi) } else { find-k(lo, mid - 1) }
      }
    }
    let k = calc.max(1, find-k(0, all.len()))
    let beside = all.slice(0, k)
    let rest = all.slice(k)
    let new-para = rest.len() > 0 and rest.first() == none
    if new-para { rest = rest.slice(1) }
    let split = rest.len() > 0 and not new-para

    let beside-grid = grid(
      columns: (indent, 1fr),
      rows:    (target-h,),
      align:   (bottom, top),
      column-gutter: 0pt,
      row-gutter:    0pt,
      dc,
      block(width: 100%, above: 0pt, below: 0pt)[
        #set text(hyphenate: false)
        #set par(first-line-indent: 0pt)
        #run(beside)
        #if split { linebreak(justify: par.justify) }
      ],
    )

    if rest.len() == 0 {
      block(above: 0pt, below: 0pt, beside-grid)
    } else {
      [
        #block(above: 0pt, below: 0pt, beside-grid)
        #block(width: 100%, above: if split { leading } else { par.spacing })[
          #set par(first-line-indent: 0pt)
          #run(rest)
        ]
      ]
    }
  })
})TPL";

// The raised cap: the letter standing on the first line.
inline constexpr std::string_view kRaiseCapFunction = R"TPL(#let raise-cap(prefix: "", letter, words, next-words: (), letter-style: "normal") = context {
  let body-cap-h = measure(text(size: 1em)[H]).height
  let dc-unit-h  = measure(text(font: "{cap_font}", size: 1em)[H]).height
  let leading    = {leading:.3} * text.size
  let dc-target-h = {lines} * body-cap-h + {lines_minus_one} * leading + 0.5pt
  let dc-unit-h-pt = dc-unit-h.pt()
  let dc-size    = if dc-unit-h-pt == 0 { {lines} * 1em } else { (dc-target-h.pt() / dc-unit-h-pt) * 1em }
  let dc = move(dy: {dy}em, text(
    font:   "{cap_font}",
    size:   dc-size,
    weight: "{cap_weight}",
    style:  letter-style,
    fill:   rgb("{cap_fill}"),
  )[#if prefix != "" [#prefix ]#letter])
    let em-extra     = measure(text(size: 1em)[x]).width * {letter_spacing:.3}
  let right-margin = text.size * {right_margin:.3}
  let indent       = measure(dc).width + em-extra + right-margin
  
  let one-line-h = body-cap-h

  layout(ly => {
    let col-w = calc.max(10pt, ly.width - indent)
    let all-words = words + next-words

    let make-grid(beside-content) = grid(
      columns: (indent, 1fr),
      rows:    (dc-target-h,),
      align:   (bottom, bottom),
      column-gutter: 0pt,
      row-gutter:    0pt,
      dc,
      block(width: 100%, above: 0pt, below: 0pt, height: dc-target-h)[
        #set par(first-line-indent: text.size * {indent_em})
        #align(bottom)[#beside-content]
      ],
    )


    let total-h = measure(block(width: col-w)[
      #set text(hyphenate: false)
      #set par(first-line-indent: text.size * {indent_em})
      #all-words.join()
    ]).height

    if total-h <= one-line-h {
      make-grid(all-words.join())
    } else {
      let find-j(lo, hi) = {
        if lo >= hi {
          lo
        } else {
          let mid = int((lo + hi + 1) / 2)
          let h = measure(block(width: col-w)[
            #set text(hyphenate: false)
            #set par(first-line-indent: text.size * {indent_em})
            #all-words.slice(0, mid).join()
          ]).height
          if h <= one-line-h {
            find-j(mid, hi)
          } else {
            find-j(lo, mid - 1)
          }
        }
      }
      let j = find-j(1, all-words.len())
      [
        #make-grid(all-words.slice(0, j).join())
        #block(width: 100%, above: leading)[
          #set par(first-line-indent: text.size * {indent_em})
          #all-words.slice(j).join()
        ]
      ]
    }
  })
})TPL";

// The page numbering, body text, paragraph and heading rules. Headings break
// a word only where it would otherwise run off the page: a hyphen there costs
// far more than any short line.
inline constexpr std::string_view kBaseTextRules = R"TPL(,
        numbering: "{numbering_digit}",
        )

        #set text(
        font: "{body_family}",
        size: {body_size_pt}pt,
        {lang_line}
        hyphenate: {hyphenate},
        fill: rgb("{text_fill}"),
        )

        #set par(
        justify: {justify},
        leading: {leading:.3}em,{spacing_line}
        )

        #show heading.where(level: 1): it => {
        set par(justify: false, linebreaks: "optimized")
        set text(hyphenate: true, costs: (hyphenation: 150000%))
        let dir = if "{title_align}" == "left" { {left} } else if "{title_align}" == "right" { {right} } else { center }
        block(sticky: true, breakable: false, width: 100%, align(dir, text(font: "{heading_family}", size: {heading_size:.1}pt, fill: rgb("{heading_fill}"))[#it.body]))
        v({post_header_space_pt:.2}pt, weak: true)
        }

        #show heading.where(level: 2): it => block(sticky: true, breakable: false, width: 100%, {
        set par(justify: false, linebreaks: "optimized")
        set text(hyphenate: true, costs: (hyphenation: 150000%))
        v({h2_space_above_em:.2}em)
        align({h2_align}, text(font: "{heading_family}", size: {h2_size:.1}pt, fill: rgb("{heading_fill}"))[#it.body])
        v({h2_space_below_em:.2}em)
        })

        #show heading.where(level: 3): it => block(sticky: true, breakable: false, width: 100%, {
        set par(justify: false, linebreaks: "optimized")
        set text(hyphenate: true, costs: (hyphenation: 150000%))
        v({h3_space_above_em:.2}em)
        align({left}, text(font: "{heading_family}", size: {h3_size:.1}pt, fill: rgb("{heading_fill}"))[#it.body])
        v({h3_space_below_em:.2}em)
        })

        {figure_rules})TPL";

// The chapter opener.
inline constexpr std::string_view kChapterHeaderFunction = R"TPL(        #let chapter-header(
          num-str: "", title: "", sink: {sink}, align-dir: "center",
          img-path: "", img-width: 50, img-pos: "above",
          ornament: "", ornament-img: "", above: "decorative_numeral",
          num-above-title: true, chapter-label: "", outlined: true,
          title-font: none, title-size: none, title-weight: none, title-style: none,
          title-fill: none,
          restart-numbering: false, title-hidden: false,
        ) = {
        _chapter-title.update(title)
        if restart-numbering {
          counter(page).update(1)
          _numbering-style.update("{numbering_digit}")
        }
        [#metadata("chapter-start") #_chapter-start-label#_mark-chapter-start]
        let dir = if align-dir == "left" { {left} } else if align-dir == "right" { {right} } else { center }
        context v(calc.max(0pt, page.height * sink - page.margin.top))

        show heading.where(level: 1): it => {
          set par(justify: false, linebreaks: "optimized")
          set text(hyphenate: true, costs: (hyphenation: 150000%))
          text(
            font: if title-font != none { title-font } else { "{heading_family}" },
            size: if title-size != none { title-size } else { {heading_size:.1}pt },
            weight: if title-weight != none { title-weight } else { "{title_weight}" },
            style: if title-style != none { title-style } else { "normal" },
            fill: if title-fill != none { title-fill } else { rgb("{heading_fill}") },
          )[#it.body]
        }

        // The opener travels as one piece with the start of what follows it.
        block(sticky: true, breakable: false, width: 100%, if title-hidden and img-path != "" {
            align(dir)[#image(img-path, width: img-width * 1%)]
            [#show heading: none
             #heading(level: 1, numbering: none, outlined: outlined)[#title]]
        } else {
        let after-art(gap, art, rest) = stack(dir: ttb, spacing: gap, art, block(width: 100%, rest))
        let header-rest = {
        if img-path != "" and img-pos == "side" {
            grid(
            columns: (img-width * 1%, 1fr),
            column-gutter: 1em,
            align: horizon,
            image(img-path, width: 100%),
            align(dir)[#heading(level: 1, numbering: none, outlined: outlined)[#title]]
            )
        } else {
            let label-beside = {label_number_one_line} and num-above-title
            if chapter-label != "" and num-str != "" and not label-beside {
              align(dir, text(font: "{heading_family}", size: {label_size_pt:.1}pt, tracking: {label_tracking_em:.3}em, weight: "regular")[#upper(chapter-label)])
              v(0.15em)
            }
            let title-block = {
            if num-above-title and num-str != "" {
              if label-beside and chapter-label != "" {
                align(dir, text(font: "{heading_family}", size: {number_size_pt:.1}pt, tracking: {number_tracking_em:.3}em)[#upper(chapter-label) #num-str])
              } else {
                align(dir, text(font: "{heading_family}", size: {number_size_pt:.1}pt, tracking: {number_tracking_em:.3}em)[#num-str])
              }
              v(0.3em)
            }

            if not num-above-title and num-str != "" {
              align(dir)[#heading(level: 1, numbering: none, outlined: outlined)[#num-str #sym.dash.em #title]]
            } else {
              align(dir)[#heading(level: 1, numbering: none, outlined: outlined)[#title]]
            }
            if img-path != "" and img-pos == "below" {
            v({image_gap_em:.2}em)
            align(dir)[#image(img-path, width: img-width * 1%)]
            }
            }
            if above == "ornamental_rule" {
              if ornament-img != "" {
                after-art({ornament_gap:.3}em, align(dir, image(ornament-img, height: {ornament_size_em:.2}em)), title-block)
              } else if ornament != "" {
                after-art({ornament_gap:.3}em, align(dir, text(size: {ornament_size_em:.2}em)[{ornament_content}]), title-block)
              } else {
                align(dir, line(length: {ornament_rule_length_cm:.1}cm, stroke: 0.5pt))
                v(0.35em)
                title-block
              }
            } else {
              title-block
            }
        }
        }
        if img-path != "" and img-pos == "above" {
          after-art({image_gap_em:.2}em, align(dir)[#image(img-path, width: img-width * 1%)], header-rest)
        } else {
          header-rest
        }
        })
        v({post_header_space_pt:.2}pt, weak: true)
        }

        {text_styles}
        )TPL";

// Subheadings of levels 2 and 3.
inline constexpr std::string_view kSubheadingBlockFunction = R"TPL(// ── {name} ──────────────────────────────────────────────
#let {name}(content) = block(sticky: true, breakable: false, width: 100%, {
v({space_above_em:.2}em)
{rule_above}set par(first-line-indent: 0pt)
set text(hyphenate: true, costs: (hyphenation: 150000%))
align({align}, text(font: "{font}", size: {font_size_pt:.1}pt, weight: {weight}, style: {style})[#{sc_open}content{sc_close}])
{rule_below}v({space_below_em:.2}em)
}))TPL";

}  // namespace parvel::typst_markup::templates

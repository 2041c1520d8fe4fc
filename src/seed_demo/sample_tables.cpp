// The sample book's texts. Every paragraph here was written for the sample;
// the word counts of the items are part of what the sample promises (the
// Draft totals 2870 words) and are checked by the tests.
#include "seed_demo/sample_tables.hpp"

namespace parvel::seed_demo {

// Rows nest three deep: a part holds chapters, a chapter holds its own paragraphs and then a list
// of scenes, and a scene holds paragraphs. Each chapter fills one of its two lists and leaves the
// other as {}: "A City of Lines" has four paragraphs and no scenes, "The Unfinished Coast" has no
// paragraphs and two scenes. Three parts of four chapters give six chapters with text and six with
// two scenes, so 18 written pieces. Only the order of the two lists tells them apart, so the empty
// {} has to stay in its place.
const std::vector<DemoPart>& demo_draft() {
  static const std::vector<DemoPart> kDraft = {
      {"Part One: The Old Maps",
       {
           {"A City of Lines",
            {
              "Port Callow was a city that had been measured before it was built. Its streets ran in "
              "lines a surveyor had laid down two centuries ago, and nothing in the harbour happened by "
              "accident. Ships came in on charted lanes, cargo went out on charted roads, and every "
              "quarrel about a boundary ended, sooner or later, at a drafting table.",
              "The Voss map shop stood halfway up Chart Street, between a chandler and a bookbinder. Its "
              "window held a globe with a dent in the southern ocean and a harbour plan so fine visitors "
              "bent close to read the soundings. Inside, Isla Voss kept the inks, the brass, and the "
              "ledgers, and her father kept the work.",
              "Edrin Voss had a saying he repeated so often that Isla could hear it in his voice even "
              "when he was out. A map is a promise, he would tell apprentices, clerks and customers "
              "alike. It promises that the world is where you say it is, and a cartographer who breaks "
              "that promise drowns somebody.",
              "The bell over the door rang just after noon. A boy in the grey coat of the Registry office"
              " stood on the mat, dripping, and held out a requisition slip as if it might bite him. It "
              "carried the Admiralty seal and one line in a clerk's careful hand: Master Voss to attend "
              "the Harbour Board at once.",
            },
            {}},
           {"The Unfinished Coast",
            {},
            {
                {"The Last Delivery",
                 {
                   "The Harbour Board met in a long room that smelled of wax and wet wool. Isla carried her "
                   "father's case and stood behind his chair, where nobody expected a daughter to speak. On "
                   "the table lay a chart she had never seen, rolled tight and tied with Admiralty ribbon.",
                   "A commodore with a tired face unrolled it himself. The survey ship Faithful Return had "
                   "sent it home by packet: three hundred miles of coast south of the Salt Road, drawn in a "
                   "hurry, with soundings, headlands and a river mouth nobody had ever reported before. The "
                   "Admiralty wanted it verified before a single warship was sent to claim it.",
                   "Edrin looked at the chart for a long time without touching it. Then he asked for a lamp, a"
                   " glass and a week, and the commodore gave him all three. Isla carried the chart home under"
                   " her coat, and it felt heavier than paper should. Neither of them spoke on the walk back "
                   "up Chart Street, and her father did not sleep.",
                 }},
                {"What the Tide Keeps",
                 {
                   "They worked through the night at the big table, father and daughter, reading soundings "
                   "aloud to each other like a litany. The depths were careful and consistent. The coastline "
                   "was not. It bent where no current could bend it and ran straight where every pilot's book "
                   "said there were reefs.",
                   "Near dawn Edrin took down an old pilot's almanac from the top shelf and turned to a page "
                   "marked with a ribbon. Somebody had written a name in the margin, in an older hand than "
                   "his.",
                   "The Unmade Coast, he read aloud. That is what the old pilots called it. A shore you can "
                   "sail past once and never find again.",
                 }},
            }},
           {"The Empty Berth",
            {
              "Eleven weeks later the berth at the end of the Admiralty quay was still empty. Isla walked"
              " past it every morning on her way to the shop, because it was not on her way at all, and "
              "she had stopped pretending otherwise. Gulls sat on the bollards where the Faithful Return "
              "should have tied up.",
              "Her father had gone south on the next packet to meet the brig and check his verification "
              "against the real water. He had called it a short survey, six weeks at most, and packed as "
              "if he believed it. His letters had stopped after the third week, which was not unusual, "
              "and then the packets had stopped too, which was.",
              "The Admiralty's letter arrived on a Tuesday, folded twice and sealed in black. It thanked "
              "Master Voss for his service, regretted to inform his family that the survey brig Faithful "
              "Return was presumed lost with all hands, and closed the matter in the same paragraph that "
              "opened it. There was no mention of the chart.",
              "Isla read it standing at the counter, then read it again, then put it in the drawer with "
              "the unpaid invoices. Toby found her there an hour later, still standing, and had the sense"
              " not to say anything yet.",
            },
            {}},
           {"A Name on the Manifest",
            {},
            {
                {"The Harbor Register",
                 {
                   "No search was funded. The Harbour Board said the season was wrong, the Admiralty said the "
                   "coast did not officially exist, and both said it kindly. Isla stopped asking them and "
                   "started reading instead.",
                   "The harbour register was kept in a cold room under the customs house, and anyone could "
                   "read it for a copper. She went through every departure in the weeks after the brig sailed,"
                   " line by line, until one entry stopped her: a sloop called the Gull's Debt, cleared for "
                   "fishing, gone south on the same tide.",
                   "Fishing boats did not carry survey instruments. This one had declared two crates of them, "
                   "under a name she knew from her father's own order book.",
                 }},
                {"Captain Vane",
                 {
                   "The Gull's Debt belonged to a man called Rourke Vane, and Rourke Vane drank at the "
                   "Lantern, a tavern so close to the water that the tide came under the floor.",
                   "She found him at a corner table, alone, reading a newspaper he plainly did not believe. He"
                   " was younger than she had expected and more tired, and he did not get up.",
                   "You carried my father's instruments south, she said. I want to know where you left them, "
                   "and where you left him.",
                   "Vane folded the paper with great care. He said he carried many things south and did not "
                   "discuss cargo with strangers. He said it politely, which was worse.",
                   "So Isla put her father's unfinished chart on the table, the copy she had made by "
                   "candlelight, and watched his face change. She told him she could finish it. She told him "
                   "no one else alive could, and that it was worth more to him than anything in his hold.",
                   "He looked at the chart for a long moment. Then he said the Gull's Debt sailed in four "
                   "days, that passengers slept in the ballast hold, and that he would expect her before the "
                   "tide.",
                 }},
            }},
       }},
      {"Part Two: The Salt Road",
       {
           {"Out Past the Lightships",
            {
              "The Gull's Debt left Port Callow at dawn, riding low with cargo that was not on any "
              "manifest. Isla stood at the rail with her satchel of instruments and watched the harbour "
              "she had mapped a hundred times slide away into mist.",
              "Vane's crew were quiet, quick men who asked nothing about her and looked at the horizon "
              "more than the water. They passed the first lightship before breakfast and the second by "
              "noon, and each time the sloop altered course a little further from the lanes any honest "
              "ship would keep to. Nobody told her where they were going, or why.",
              "When they passed the third lightship, late in the afternoon, Isla realised she had run out"
              " of maps. Everything beyond it was the Salt Road, and the Salt Road had been charted by "
              "people who had good reasons to lie. She opened her notebook and started a new page.",
            },
            {}},
           {"Sister Maret's Charts",
            {},
            {
                {"The Ballast Hold",
                 {
                   "The ballast hold was dark, damp and already occupied. An older woman in a grey travelling "
                   "habit sat on a crate by the lantern, mending a net with quick, blunt fingers, as if she "
                   "had lived there all her life.",
                   "She introduced herself as Sister Maret and did not explain anything else. Isla learned the"
                   " rest by watching: the oilcloth bundle under the crate, the tide tables inside it, pages "
                   "and pages of them, some so old the ink had turned brown.",
                   "They were not like any tables Isla had seen. They predicted heights of water not for days "
                   "or months but for years, decades, whole lifetimes ahead. A few of the columns ran past the"
                   " end of the next century.",
                   "Who keeps tables that long, Isla asked. People who expect to be wrong for a very long "
                   "time, Maret said, before they are right, and went back to her net.",
                 }},
                {"Tidecraft",
                 {
                   "On the third night Maret opened the bundle properly. She called the work Tidecraft, and "
                   "she spoke of it the way a clerk speaks of double-entry bookkeeping, without mystery and "
                   "without much patience for people who wanted some.",
                   "The sea did not only rise and fall each day, she explained. It breathed on longer cycles "
                   "too, over years and over generations, and in certain places a long breath drew the water "
                   "back far enough to show land that was otherwise drowned.",
                   "Isla thought of her father's chart, with its impossible river and its reefs in the wrong "
                   "places. It was not wrong, then. It was simply early, or late. The coast was real; it was "
                   "just not always there to be seen. Her father had drawn it on the wrong day, and then gone "
                   "looking for the right one.",
                 }},
            }},
           {"The Drowned Atlas",
            {
              "They put in at a salt town called Brenwick to take on water, and Vane gave the crew the "
              "afternoon. Isla spent it wandering the harbour lanes until she found a curiosity shop with"
              " a stuffed gannet in the window and a sign that said nothing at all.",
              "The shop sold what the sea gave back: bottles, buttons, a ship's bell, a carved figurehead"
              " with no face. On a high shelf, half hidden behind a box of corroded spoons, was a book "
              "bound in oilskin and tied with tarred cord. Nothing in the shop had a price on it, and "
              "nothing was clean.",
              "The shopkeeper said it had come up in a trawler's net off the southern banks, out of a "
              "wreck nobody could name. He wanted a silver crown for it. He did not ask why. Isla gave "
              "him two before she had finished turning the first page.",
              "It was an atlas of coastlines that did not exist, drawn in a steady professional hand and "
              "annotated in the margins by another. She knew the second hand at once. She had learned to "
              "write by copying it. Her father had held this book, and written in it, and then the sea "
              "had kept it.",
            },
            {}},
           {"A Storm With No Name",
            {},
            {
                {"The Falling Glass",
                 {
                   "The glass began to fall two days out of Brenwick, and it did not stop.",
                   "The old hands said every storm on the Salt Road had a name, a season and a direction, and "
                   "this one had none of them. It came up from the south against the wind and swallowed the "
                   "horizon whole.",
                   "Vane lashed the crew to the rails and sent Isla and Maret below, with orders to hold the "
                   "atlas and the tide tables and nothing else.",
                   "For a day and a night the Gull's Debt climbed waves the height of houses. Isla counted the"
                   " seconds between them, because counting helped.",
                 }},
                {"What Vane Doesn't Say",
                 {
                   "When the wind finally dropped, the sea lay flat and oily, and the sky was a colour Isla "
                   "had no word for. Half the rigging was gone. By some miracle, nobody was lost.",
                   "She found Vane at the wheel, grey with tiredness, staring at a compass that was not quite "
                   "steady. She asked him what he had been looking for, out here where nobody fished and "
                   "nobody traded.",
                   "He said the same thing everybody was looking for, and smiled, and did not mean it.",
                   "She asked again, more carefully, and this time he did not smile. He said some questions "
                   "were only worth answering on dry land. Then he handed her the wheel, told her to hold the "
                   "heading, and went below without another word.",
                 }},
            }},
       }},
      {"Part Three: The Unmade Coast",
       {
           {"Land That Isn't There",
            {
              "On the ninth day after the storm the lookout shouted, and kept shouting, and nobody told "
              "him to stop. Isla came up on deck with the atlas under her arm and saw land where every "
              "chart she owned showed open water.",
              "It was low and grey and enormous, a shore of wet shingle and drowned trees, with a river "
              "mouth exactly where her father had drawn one. Mist lay along it like breath on glass. "
              "Birds she did not recognise were already working the shallows.",
              "Maret stood beside her at the rail, checked a page of the tide tables, and nodded once as "
              "if an invoice had been settled. Vane said nothing at all. Isla took out her notebook, "
              "wrote the date and the bearing at the top of a clean page, and found her hands were "
              "shaking too much to write anything more.",
            },
            {}},
           {"Her Father's Hand",
            {},
            {
                {"The Cairn of Instruments",
                 {
                   "They found the camp on the second morning, a mile upriver on a rise above the tideline. "
                   "The tents had rotted and the fire pit was cold, but someone had lived there for a long "
                   "time and had meant to come back.",
                   "At the centre of the camp stood a cairn of stones, waist high, built with a surveyor's "
                   "care. Set into it, wrapped in oilcloth and greased against the salt, were the instruments "
                   "of the Voss shop: a theodolite, two chains, a level, a sextant with her grandfather's "
                   "initials on the arc.",
                   "Isla knelt and unwrapped them one by one. They were clean and oiled and in working order. "
                   "Not one had begun to rust. Whoever had left them there had expected to need them again, "
                   "and had not expected to be gone so long.",
                 }},
                {"The Voss Compass",
                 {
                   "The last thing in the cairn was a brass compass she had never seen before, heavy for its "
                   "size, with the Voss mark engraved beneath the glass.",
                   "Its needle did not point north. It drifted slowly, patiently, around the dial, as if it "
                   "were following something that moved beneath the water.",
                   "Maret took it from her without asking and held it flat on her palm for a long minute, "
                   "watching the needle turn. Then she opened the tide tables and laid the compass on the "
                   "page, and the needle stopped over a column of dates.",
                   "It is not for finding north, she said. Your father built it to find the tide. It knows "
                   "when the coast will go under again, and it is telling us we do not have long.",
                 }},
            }},
           {"What Vane Wanted All Along",
            {
              "There were footprints leading inland from the camp, old ones, pressed into clay and "
              "preserved by it. Isla wanted to follow them at once. Vane stopped her with a hand on her "
              "arm, the first time he had touched her.",
              "Then he told her the truth, or a piece of it. He had known the Faithful Return had not "
              "sunk where the Admiralty said. He had carried her father's crates south because he had "
              "suspected, from the first, that Edrin Voss was not the sort of man who got lost.",
              "And his own father had died looking for this coast, thirty years ago, with nothing to show"
              " for it but debts and a bad reputation. Vane wanted the proof that the coast moved, and he"
              " wanted the claim that went with it. The Salt Road would belong to whoever could say where"
              " it ended.",
              "Isla asked him why he had not told her in Port Callow.",
              "Because you would not have come, he said, and he was probably right. She went anyway, "
              "following the prints, and after a moment he came too.",
            },
            {}},
           {"The Line She Draws",
            {},
            {
                {"Her Father",
                 {
                   "The footprints led them for two days into country no map had ever held, through reed beds "
                   "and salt flats and stands of pale trees that grew out of old sand. On the evening of the "
                   "second day they saw smoke. Vane saw it first and said nothing.",
                   "Her father was sitting outside a hut of driftwood and sailcloth, thinner than she "
                   "remembered and greyer, with a drafting board across his knees. Around him, weighted with "
                   "stones against the wind, lay two years of survey work: sheets and sheets of coastline, "
                   "river, marsh and shore.",
                   "He looked up when she said his name. For a moment he did not seem to understand what he "
                   "was seeing, and then he set the board down very carefully, the way he set down anything "
                   "that mattered. Isla found that she could not speak.",
                   "You came, he said. Of course you came. And then, because he was her father: mind the "
                   "sheets, Isla, the ink is still wet.",
                 }},
                {"The Last Map",
                 {
                   "They sailed for home with the tide, because Maret said there would not be another one in "
                   "time. From the stern Isla watched the Unmade Coast sink back into the sea behind them, "
                   "headland by headland, until only the mist remained where it had been.",
                   "Her father slept most of the voyage. Vane kept to the wheel and his own counsel, though he"
                   " came down to the hold one night and asked, quite humbly, for a copy of the river sheets. "
                   "She gave him one.",
                   "Isla spent the voyage at a table wedged between two crates, with her father's chart, his "
                   "atlas, his two years of survey and the Voss compass turning slowly beside her elbow. She "
                   "drew the whole coast for the first time, as it was and as it would be.",
                   "At the bottom of the sheet, where the cartographer signs, she added something no Voss map "
                   "had ever carried before: the dates between which the map would be true, and the date after"
                   " which it would not.",
                   "A map is a promise, her father had always said. This one promised only what it could keep,"
                   " and she thought that was the best kind. It was the first honest map of the Unmade Coast.",
                 }},
            }},
       }},
  };
  // A comma ends a paragraph, and neighbouring literals without one are joined by the compiler. A
  // comma lost between two paragraphs therefore still compiles and makes one long paragraph. The
  // join adds no space: "Registry office" is followed by " stood on the mat", and without that
  // leading space the two words would become "officestood" and the count would drop by one. The
  // chapter titles are also keys: demo_events() finds its documents by exact title, so a renamed
  // chapter must be renamed there too, or the event quietly loses its link. Speech in the draft is
  // set without quotation marks.
  return kDraft;
}

// Each row is a title and its paragraphs, without the chapter and scene levels of the draft. The
// four notes have 4, 2, 2 and 3 paragraphs. The year lines of the first note are ordinary prose:
// "Year -40" is part of the paragraph and nothing reads a number from it. The sort keys in
// demo_events() are separate values in the unit labelled "Day", so a year from this note cannot be
// copied there as a key.
const std::vector<DemoNote>& demo_notes() {
  static const std::vector<DemoNote> kNotes = {
      {"Timeline of the Salt Wars",
       {
         "Year -40: The Salt Wars begin when Port Callow seizes the southern salt pans and the "
         "Marean coalition answers with a blockade.",
         "Year -31: A navy frigate reports a coast that should not exist, south of the Road. The "
         "report is filed away.",
         "Year -12: The war ends in stalemate. Both sides license the Road jointly, and Edrin founds"
         " the guild the licences depend on.",
         "Year 0 (present): Edrin Voss disappears in the south on a six-week survey. The story "
         "itself opens eleven weeks later.",
       }},
      {"POV & Tense Rules",
       {
         "Close third person, past tense, Isla only. We know what she sees, measures and guesses, "
         "and nothing she could not. No head-hopping, not even for the storm. Every chapter should "
         "open on something she can see.",
         "Possible exception: a short Vane interlude just before the storm chapter, in his point of "
         "view, to plant what he is really after. Draft it, then decide whether it gives away too "
         "much.",
       }},
      {"Themes to Revisit in Revision",
       {
         "Maps as promises against maps as control. Edrin's maps keep faith with the sailor; the "
         "Admiralty's maps claim territory. Isla has to choose which kind she makes, and the last "
         "map is her answer. She cannot do both.",
         "Inheritance of craft and of failure. Isla inherits her father's hand and his mistakes, "
         "Vane inherits his father's obsession and debts. Check that both threads pay off in Part "
         "Three. Neither gets off lightly.",
       }},
      {"Beta Reader Questions — Round 2",
       {
         "Does Vane's reveal land? Readers in round one guessed it early. Did the new hints in the "
         "storm chapter make it feel earned rather than obvious? If not, which hint gave it away?",
         "Is Tidecraft clear without the glossary? Could you explain in a sentence why the coast "
         "appears and disappears, and did Maret's explanation feel like a lecture?",
         "Is the ending too neat? Edrin alive, the map finished, Vane satisfied. Would it be "
         "stronger if one of those promises were broken, or at least cost something visible? Be "
         "honest here; we can take it.",
       }},
  };
  // The notes speak about the draft and the other tables, so an edit to the story may need one
  // here. The first note ends the war in Year -12, 28 years after its start in Year -40, and the
  // old timeline in demo_trash() quotes that same Year -12. The revision notes place the payoff of
  // both inheritance threads in Part Three, and the reader questions assume that Edrin is found
  // alive and the map is finished, as the last chapter tells it. Changing a paragraph also changes
  // the item's word count.
  return kNotes;
}

// The item type stands first, outside the inner braces, because the three rows are of different
// kinds: a chapter, a note and a scene. The inner braces have the shape of a row in demo_notes(),
// a title followed by paragraphs. The chapter here has its paragraphs directly and no scene list,
// unlike a chapter in demo_draft(). The 7 in "Chapter 7 (cut)" is only part of the title and does
// not refer to a place in the draft.
const std::vector<DemoTrashItem>& demo_trash() {
  static const std::vector<DemoTrashItem> kTrash = {
      {"chapter",
       {"Chapter 7 (cut) — The Storm That Wasn't",
        {
          "The first version of the storm, written as a single long chapter before it split into two "
          "scenes. The whole middle section dragged for pages.",
          "Kept for salvage: the image of the green-edged clouds and the line about counting seconds.",
        }}},
      {"note",
       {"Timeline of the Salt Wars (OLD)",
        {
          "Superseded by the timeline in Notes. This version ends the war in Year -15; it now ends in"
          " Year -12. Safe to delete now.",
        }}},
      {"scene",
       {"Vane's Confession (unused)",
        {
          "Vane tells Isla everything at once: his father, the debts, the claim, the crates. It was "
          "far too much.",
          "Replaced by terser dialogue in the final draft, because a full confession let all the "
          "tension out of Part Three.",
        }}},
  };
  // Titles here should stay different from the chapter titles. The timeline step maps document
  // names to ids, and of two equal names the later one wins, so a cut chapter with the title of a
  // live one could take over the event's link if both are in the loaded list. That is one use of
  // endings such as "(cut)", "(OLD)" and "(unused)": they keep the names apart. The texts also
  // lean on the draft: the cut storm is said to have become two scenes, which are "The Falling
  // Glass" and "What Vane Doesn't Say".
  return kTrash;
}

// Each row is a title, a source address and a complete HTML page. The title becomes the name of
// the binder item, and the same words appear again in the page's title element and its h1, so a
// new title has to be changed in three places. The address is only recorded with the item: the
// snapshot is written from the text here and nothing is fetched. The hosts end in the reserved
// top-level domain "invalid", which never resolves, so the sample cannot point to a real site.
const std::vector<DemoWebPage>& demo_web_pages() {
  static const std::vector<DemoWebPage> kPages = {
      {"Cartography in the Age of Sail",
       "https://archive.example.invalid/wiki/cartography-age-of-sail",
       "<html><head><title>Cartography in the Age of Sail</title></head><body><h1>Cartography in "
       "the Age of Sail</h1>"
       "<p>Before precise instruments, coastal surveys relied on compass bearings, paced "
       "baselines, lead-line soundings and a lot of patience, so that two careful surveyors could "
       "draw the same harbour in remarkably different ways.</p>"
       "<p>Mapmaking guilds often held considerable political power, since their charts decided "
       "harbour dues, fishing rights and borders, and a guild seal on a chart could determine a "
       "dispute between states.</p>"
       "<p>Disputed coastlines were very widespread. Competing powers published rival charts of "
       "the same stretch of shore, each one quietly favouring its own interests.</p>"
       "</body></html>"},
      {"The Salt Roads: Trade and Empire",
       "https://archive.example.invalid/blog/salt-roads-trade-empire",
       "<html><head><title>The Salt Roads: Trade and Empire</title></head><body><h1>The Salt "
       "Roads: Trade and Empire</h1>"
       "<p>For many centuries salt served as a currency of its own: soldiers, labourers and royal "
       "officials were paid in it, and its price shaped entire economies.</p>"
       "<p>Whoever controlled the ancient salt routes controlled far more than salt, because every"
       " single caravan and ship travelling on them paid tolls and carried intelligence.</p>"
       "<p>Wars fought over salt rarely ended in outright victory for anyone. More often they "
       "ended in shared licences, which let both sides claim success while the merchants and "
       "smugglers carried on much as before.</p>"
       "</body></html>"},
      {"Tidal Charts of the Southern Reach",
       "https://archive.example.invalid/reference/tidal-charts-southern-reach",
       "<html><head><title>Tidal Charts of the Southern Reach</title></head><body><h1>Tidal Charts"
       " of the Southern Reach</h1>"
       "<p>Some of the coastal orders have kept tide records for many generations, charting "
       "anomalies that the ordinary daily and monthly tables never reveal.</p>"
       "<p>These long-cycle anomalies suggest that certain lengthy stretches of the shore lie "
       "uncovered for a few years and then stay drowned for decades before they finally "
       "return.</p>"
       "<p>No admiralty has ever acknowledged the observations, and the keepers rarely publish "
       "anything, so the anomalies survive principally as rumour among harbour pilots and elderly "
       "fishermen along the coast.</p>"
       "</body></html>"},
  };
  // The order of the rows decides the folder: seed_research() puts the first two under "Historical
  // Reference" and the rest under "World Notes". A page inserted at the front would push "The Salt
  // Roads" from index 1 to index 2 and so into the other folder. The page text is written to disk
  // exactly as it stands, so a literal "&" or "<" in the prose needs its HTML entity. The pages
  // declare no character set, and their text is plain ASCII, which reads the same in the common
  // encodings; a dash or a curly quote would not.
  return kPages;
}

// Each row is a title, the folder it belongs to and its paragraphs. Unlike the web pages, a note
// names its folder itself, so rows can be reordered without moving to another folder; the order
// then matters only for the position among notes of the same folder. The title is used for the
// chapter in the PDF, for the compile request and for the binder item. The paragraphs are plain
// text that is turned into document JSON before typesetting, so HTML tags have no place here.
const std::vector<DemoResearchPdf>& demo_research_pdfs() {
  static const std::vector<DemoResearchPdf> kPdfs = {
      {"Naval Rigging and Terminology — Reference Notes",
       ResearchFolder::History,
       {
         "A working glossary for shipboard scenes, kept short so it can sit open beside the draft. "
         "Terms appear roughly in story order.",
         "Windward is the side the wind blows from and leeward the side it blows toward. A ship in "
         "trouble fears a lee shore above all else.",
         "The ballast hold is the lowest space in the hull, weighted with stone or iron. Passengers "
         "who pay little sleep there.",
         "A lightship is a moored vessel with a beacon, used where a lighthouse cannot be built. "
         "Each marks a known hazard or a safe channel.",
         "A falling barometer glass warns of bad weather. The faster it falls, the worse the storm; "
         "sailors watch it constantly.",
       }},
      {"Coastal Trade Routes — Research Summary",
       ResearchFolder::World,
       {
         "Port towns along a trade route tend to sit two to four sailing days apart, the distance a "
         "small ship can cover between fresh water.",
         "Smugglers favour the smaller ports, where customs men are few and underpaid and a declared"
         " fishing trip hides a great deal.",
         "Large ports keep registers of every departure, which makes them useful to anyone tracing a"
         " particular ship. Few small ports keep one at all.",
         "For the sequel: the towns between Brenwick and the Unmade Coast could each get a chapter "
         "of their own, with a different harbour custom in each.",
       }},
  };
  // Each row costs a full typesetting run, and each run loads the built-in fonts again, so added
  // notes lengthen the seeding noticeably more than added web pages do. A note that fails to
  // compile is logged and gets no binder item. The closing line of the research step says "2
  // compiled research PDFs" as fixed text and has to follow the number of rows. The notes also
  // borrow from the story: the glossary explains the ballast hold, the lightships and the falling
  // glass, and the summary names Brenwick and the Unmade Coast.
  return kPdfs;
}

// A row is the entry type, the name, the aliases and the sections; a section is a title and its
// fields; a field is a label, a field type and a value. The twelve entries are five characters,
// three locations, two items and two of type "custom", which the log line calls lore. {} in third
// place means no aliases, as for Toby Ashgrove. A section and its field may share a label, as
// "Arc" does, and labels may repeat between entries, because the stored values are keyed by field
// id and not by label.
const std::vector<DemoCodexEntry>& demo_codex() {
  static const std::vector<DemoCodexEntry> kCodex = {
      {"character",
       "Isla Voss",
       {"The Mapmaker's Girl"},
       {
           {"Appearance",
            {
                {"Hair", "text",
                 "Dark brown, kept short and out of the way of ink and instruments"},
                {"Eyes", "text",
                 "Gray, her mother's"},
                {"Height", "text",
                 "Average, unremarkable by design — she prefers not to be noticed on the docks"},
                {"Build", "text",
                 "Wiry, steady hands from years at the drafting table"},
            }},
           {"Personality",
            {
                {"Personality", "textarea",
                 "Precise to the point of stubbornness. Isla trusts measurement over a hunch, and "
                 "would rather be slow and right than quick and wrong."},
            }},
           {"Motivation & Goals",
            {
                {"Motivation & Goals", "textarea",
                 "To find her father, alive or otherwise, and finish the chart of the Unmade Coast"
                 " that he started, so that his last promise is kept in his hand."},
            }},
           {"Flaw / Inner Conflict",
            {
                {"Flaw / Inner Conflict", "textarea",
                 "She distrusts whatever cannot be charted: feelings, rumours, Vane. When "
                 "something refuses to hold still long enough to measure, she treats it as a lie, "
                 "not a question."},
            }},
           {"Arc",
            {
                {"Arc", "textarea",
                 "She learns that a promise kept imperfectly is still worth keeping, and that an "
                 "honest map can say where and when it stops being true."},
            }},
       }},
      {"character",
       "Edrin Voss",
       {"Master Voss"},
       {
           {"Appearance",
            {
                {"Hair", "text",
                 "Silver-gray, usually in need of a trim"},
                {"Eyes", "text",
                 "Brown"},
                {"Height", "text",
                 "Tall, stooped from decades at a drafting table"},
                {"Build", "text",
                 "Thin, thinner still by the time Isla finds him"},
            }},
           {"Personality",
            {
                {"Personality", "textarea",
                 "Gentle, methodical and easily lost inside his own problems. He forgets meals and"
                 " appointments but never a sounding, and he is a loving father."},
            }},
           {"Backstory",
            {
                {"Backstory", "textarea",
                 "Port Callow's last master cartographer and head of the Voss guild. Widowed "
                 "early, he raised Isla among drafting tables and taught her everything he knew."},
            }},
       }},
      {"character",
       "Captain Rourke Vane",
       {"The Smuggler"},
       {
           {"Appearance",
            {
                {"Hair", "text",
                 "Black, close-cropped"},
                {"Eyes", "text",
                 "Pale gray, unhurried"},
                {"Height", "text",
                 "Tall"},
                {"Build", "text",
                 "Lean, weathered by years at sea"},
            }},
           {"Motivation & Goals",
            {
                {"Motivation & Goals", "textarea",
                 "To find the coastline his father died chasing, and to prove to Port Callow that "
                 "it was real."},
            }},
           {"Flaw / Inner Conflict",
            {
                {"Flaw / Inner Conflict", "textarea",
                 "He uses people without hesitation and then excuses it by being scrupulously "
                 "honest with them once it is done."},
            }},
       }},
      {"character",
       "Sister Maret",
       {"The Tidekeeper"},
       {
           {"Appearance",
            {
                {"Hair", "text",
                 "Gray, worn in a single braid"},
                {"Eyes", "text",
                 "Dark"},
                {"Height", "text",
                 "Short"},
                {"Build", "text",
                 "Compact, unbothered by rough weather"},
            }},
           {"Personality",
            {
                {"Personality", "textarea",
                 "Dry and hard to impress. She treats Tidecraft as arithmetic and has no patience "
                 "for anyone who wants it to be magic."},
            }},
           {"Backstory",
            {
                {"Backstory", "textarea",
                 "A travelling tidekeeper of an old coastal order that has tracked the long tides "
                 "for centuries. She is aboard the Gull's Debt for reasons of her own."},
            }},
       }},
      {"character",
       "Toby Ashgrove",
       {},
       {
           {"Personality",
            {
                {"Personality", "textarea",
                 "Steady, dry-humoured and impossible to rattle. He is the friend Isla can depend "
                 "on, even when she forgets to tell him where she is."},
            }},
           {"Backstory",
            {
                {"Backstory", "textarea",
                 "Isla's oldest friend and her father's former apprentice. He never had patience "
                 "for fine linework but keeps the books and minds the shop in Port Callow while "
                 "she is away."},
            }},
       }},
      {"location",
       "Port Callow",
       {},
       {
           {"Description",
            {
                {"Type", "dropdown",
                 "City"},
                {"Description", "textarea",
                 "A harbour city built on the trade of measurement, where surveyors, clerks and "
                 "chart-sellers outnumber the sailors. Home of the Voss map shop on Chart Street."},
            }},
       }},
      {"location",
       "The Salt Road",
       {},
       {
           {"Description",
            {
                {"Type", "dropdown",
                 "Trade Route"},
                {"Description", "textarea",
                 "The southern trade lane between Port Callow and the salt towns. Fought over for "
                 "a generation, licensed jointly since the war, and smuggled along ever since."},
            }},
       }},
      {"location",
       "The Unmade Coast",
       {"The Drowning Shore"},
       {
           {"Description",
            {
                {"Type", "dropdown",
                 "Coastline"},
                {"Description", "textarea",
                 "A coast that surfaces from the sea on a long cycle of years and then drowns "
                 "again for decades. It has been charted only twice, and the first chart was "
                 "dismissed outright."},
            }},
       }},
      {"item",
       "The Voss Compass",
       {},
       {
           {"Description",
            {
                {"Type", "dropdown",
                 "Instrument"},
                {"Description", "textarea",
                 "A heavy brass compass with a needle that drifts instead of pointing north. Built"
                 " by Edrin to follow the long slow tides, it is found in the cairn in Part Three."},
            }},
       }},
      {"item",
       "The Drowned Atlas",
       {},
       {
           {"Description",
            {
                {"Type", "dropdown",
                 "Book"},
                {"Description", "textarea",
                 "An oilskin-bound atlas of vanished coastlines, dredged from a wreck off the "
                 "southern banks. Isla buys it at Brenwick in Part Two and finds her father's own "
                 "notes inside."},
            }},
       }},
      {"custom",
       "Tidecraft",
       {},
       {
           {"Overview",
            {
                {"Category", "text",
                 "Magic System"},
                {"Notes", "textarea",
                 "Long-cycle tidal prediction, practised by a few coastal orders who keep records "
                 "over generations. It looks like magic to outsiders but is really patient "
                 "arithmetic, and it predicts when drowned land will surface again."},
            }},
       }},
      {"custom",
       "The Salt Wars",
       {},
       {
           {"Overview",
            {
                {"Category", "text",
                 "Historical Event"},
                {"Notes", "textarea",
                 "A long war between Port Callow and the Marean coalition over the southern salt "
                 "trade. It ended in an uneasy stalemate, with both sides licensing the Salt Road "
                 "jointly."},
            }},
       }},
  };
  // The entry names are keys for the timeline: demo_plotlines() and demo_events() look them up
  // letter by letter, so "Captain Vane" would not find "Captain Rourke Vane", and an alias does
  // not help. Eleven of the twelve names are used by events; Toby Ashgrove is the one that can be
  // renamed without touching the timeline. Section and field positions come from the order in the
  // lists. Some texts also name a place in the draft, such as the cairn in Part Three and the
  // purchase at Brenwick in Part Two, and must follow if those chapters move.
  return kCodex;
}

// Each row is a name, a colour and, if there is one, the codex entry the plotline follows. The
// third value must equal an entry name in demo_codex(). "The Salt Road" has std::nullopt there
// although a codex entry of that name exists: equal names alone make no link, so this plotline is
// stored without one. A name that is given but not found ends up the same way, with no message in
// the log.
const std::vector<DemoPlotline>& demo_plotlines() {
  static const std::vector<DemoPlotline> kPlotlines = {
      {"Isla's Search", "#7c9e8a", "Isla Voss"},
      {"The Salt Road", "#c9a34e", std::nullopt},
      {"Vane's Debt", "#a8705f", "Captain Rourke Vane"},
      {"The Tide Order", "#6f8fae", "Sister Maret"},
  };
  // Events refer to these rows by index, counted from 0: 0 is "Isla's Search", 1 "The Salt Road",
  // 2 "Vane's Debt" and 3 "The Tide Order". New rows therefore belong at the end. A row put in
  // front would make index 0 mean the new plotline and shift the eight events of Isla's search
  // onto it, and nothing would report it. Removing the last row would leave index 3 out of range,
  // and Sister Maret's event would then be stored without a plotline.
  return kPlotlines;
}

// The values of a row are the title, the plotline index, the start key, the end key, the chapter
// title, the linked codex names and the description. std::nullopt in second place means no
// plotline, and in fourth place an event with no end. Only the storm has an end: 27 to 29 covers
// days 27, 28 and 29, the three days its text mentions. Keys may be negative, which puts an event
// before the story opens: -18 and -16 are background, and -1 is Edrin's departure.
const std::vector<DemoEvent>& demo_events() {
  static const std::vector<DemoEvent> kEvents = {
      {"The Salt Wars end in stalemate",
       std::nullopt,
       -18,
       std::nullopt,
       std::nullopt,
       {"The Salt Wars", "Port Callow"},
       "Neither side called the terms a victory. The Salt Road stays open under a joint "
       "licence that both sides resent."},
      {"Edrin Voss founds the cartography guild",
       std::nullopt,
       -16,
       std::nullopt,
       std::nullopt,
       {"Edrin Voss", "Port Callow"},
       "Edrin turns a surveyor's trade into a guild, and the guild into political "
       "leverage over the harbour."},
      {"Edrin sails for the Unmade Coast",
       0,
       -1,
       std::nullopt,
       std::nullopt,
       {"Edrin Voss", "The Unmade Coast", "The Voss Compass"},
       "He calls it a six-week survey. He takes the Voss compass with him and tells "
       "nobody why."},
      {"Isla finishes her father's last commission",
       0,
       1,
       std::nullopt,
       "A City of Lines",
       {"Isla Voss", "Port Callow"},
       "A harbour chart begun in her father's hand is finished in hers and delivered on "
       "time."},
      {"The last delivery",
       0,
       3,
       std::nullopt,
       "The Unfinished Coast",
       {"Isla Voss"},
       "The unfinished coast sheet goes out with an order by mistake, and someone at the"
       " Admiralty notices."},
      {"The berth stands empty",
       0,
       5,
       std::nullopt,
       "The Empty Berth",
       {"Edrin Voss", "Port Callow"},
       "Six weeks become eleven months, and the berth at the end of the quay is still "
       "empty."},
      {"A name on the manifest",
       0,
       8,
       std::nullopt,
       "A Name on the Manifest",
       {"Isla Voss", "Edrin Voss"},
       "The harbour register lists a passenger who should never have been aboard the "
       "Gull's Debt."},
      {"Isla strikes a bargain with Vane",
       2,
       9,
       std::nullopt,
       "A Name on the Manifest",
       {"Isla Voss", "Captain Rourke Vane"},
       "Vane agrees to carry Isla south in exchange for a chart that he cannot buy "
       "anywhere else."},
      {"The Gull's Debt clears the lightships",
       1,
       12,
       std::nullopt,
       "Out Past the Lightships",
       {"Captain Rourke Vane", "The Salt Road"},
       "Past the third lightship, Isla is off every map she knows."},
      {"Sister Maret's tide tables surface",
       3,
       19,
       std::nullopt,
       "Sister Maret's Charts",
       {"Sister Maret", "Tidecraft"},
       "Decades of tidal readings come to light, kept by an order that no authority "
       "acknowledges."},
      {"The Drowned Atlas is opened",
       1,
       24,
       std::nullopt,
       "The Drowned Atlas",
       {"The Drowned Atlas", "Edrin Voss"},
       "Inside the oilskin binding are drowned coastlines, annotated in her father's "
       "hand."},
      {"A storm with no name",
       1,
       27,
       29,
       "A Storm With No Name",
       {"Captain Rourke Vane", "The Salt Road"},
       "Two days of a falling glass and a storm nobody can name. It spans three days on "
       "the timeline."},
      {"Landfall on the Unmade Coast",
       0,
       33,
       std::nullopt,
       "Land That Isn't There",
       {"Isla Voss", "The Unmade Coast"},
       "Land rises where every chart shows open water."},
      {"The cairn of instruments",
       0,
       35,
       std::nullopt,
       "Her Father's Hand",
       {"Edrin Voss", "The Voss Compass"},
       "A surveyor's cairn, left by someone who fully meant to return for it."},
      {"What Vane wanted all along",
       2,
       37,
       std::nullopt,
       "What Vane Wanted All Along",
       {"Captain Rourke Vane", "The Unmade Coast"},
       "Vane wants the proof that the coast moves, and the claim that proof is worth."},
      {"Isla draws the last map",
       0,
       40,
       std::nullopt,
       "The Line She Draws",
       {"Isla Voss", "The Unmade Coast"},
       "The first Voss map ever to carry a date of expiry."},
  };
  // Names that match nothing are dropped without a log line, so a typing error shows only as a
  // missing link in the finished project. Thirteen of the sixteen events name a chapter; together
  // they cover all twelve chapters, with "A Name on the Manifest" used twice, for keys 8 and 9.
  // The three events before day 1 name none, as the draft has no chapter for them. The rows are in
  // ascending key order, and a new event should also fall inside one of the periods of
  // demo_markers() if the timeline is to stay fully covered.
  return kEvents;
}

// Each row is a label, a start key, an end key and a colour, on the same scale as the event keys.
// The bounds may be fractions, which lets a period begin or end between two whole days: "Before
// page one" stops at -0.5 and "Port Callow" starts at 0.5, so day 0 belongs to neither. The labels
// are plain text. "Port Callow" and "The Unmade Coast" are also codex names, but no lookup is made
// for periods.
const std::vector<DemoMarker>& demo_markers() {
  static const std::vector<DemoMarker> kMarkers = {
      {"Before page one", -19, -0.5, "#9a9384"},
      {"Port Callow", 0.5, 11, "#7c9e8a"},
      {"The crossing", 11.5, 32, "#c9a34e"},
      {"The Unmade Coast", 32.5, 41, "#6f8fae"},
  };
  // The four periods do not overlap, and together they hold all sixteen events: three in -19 to
  // -0.5, five in 0.5 to 11, four in 11.5 to 32 and four in 32.5 to 41. The storm, 27 to 29, lies
  // wholly inside "The crossing". If an event key moves past a bound, the bound has to move too:
  // day 11.25, for instance, lies in the gap between the second and third periods. Three colours
  // repeat those of plotlines 0, 1 and 3, so a recoloured plotline may need the same change here.
  return kMarkers;
}

// Each row is a name, four colours and a whole number for the sink of the chapter header in
// percent. The colours serve as text, background, heading and accent, written as "#" and six hex
// digits. Everything else in a preset comes from the default project style, except that the book
// metadata is emptied and marked as not fiction. "High Contrast Ebook" uses black for three of its
// colours and white for the other.
const std::vector<DemoPreset>& demo_presets() {
  static const std::vector<DemoPreset> kPresets = {
      {"Cozy Fantasy Print", "#2b1a0f", "#faf3e6", "#4a2c12", "#8a5a2b", 30},
      {"Minimalist Modern", "#1a1a1a", "#ffffff", "#111111", "#3b6ea5", 18},
      {"Classic Literary", "#1c1c2b", "#f7f5f0", "#0f0f1a", "#5b4636", 25},
      {"High Contrast Ebook", "#000000", "#ffffff", "#000000", "#000000", 20},
  };
  // The name decides whether a preset is added: a row whose name is already in the user's list is
  // skipped. New colours for "Classic Literary" therefore do not reach a list that already has a
  // preset of that name, and a preset the user has changed under that name is kept as it is.
  // Renaming a row has the opposite effect: the next run adds it as a new preset beside the old
  // one. Order matters only for presets being added, which go to the end of the list in the order
  // of these rows.
  return kPresets;
}

}  // namespace parvel::seed_demo

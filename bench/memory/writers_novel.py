"""A novel as a writer's book is: 30 chapters of some 4,200 words in a real
vocabulary (the words of the program's own American English word list, the
common ones far more often than the rare), sentences of varied length with
lines of dialogue, a misspelt word in about every 140 (two letters swapped,
a letter doubled or dropped), and the names of four codex entries (two
characters, two places) standing in the text every hundred words or so.
Made the same every time (a fixed seed).

`ENTRIES` are the codex entries to create; `make(build, folder)` makes the
project through parvel-invoke and answers its path and the chapters' ids
in order.
"""

import json
import random
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "batch"))
from batch_start import invoke  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
WORD_LIST = ROOT / "src" / "ui" / "static" / "dictionaries" / "en-us" / "en-us.dic"
CHAPTERS = 30
CHAPTER_WORDS = 4200
MISSPELT_EVERY = 140
NAME_EVERY = 110
ENTRIES = [
    {"entryType": "character", "name": "Mara Vell"},
    {"entryType": "character", "name": "Tobin"},
    {"entryType": "location", "name": "Greyhaven"},
    {"entryType": "location", "name": "the Saltmarsh"},
]
NAMES = ["Mara Vell", "Mara", "Tobin", "Greyhaven", "the Saltmarsh"]
# The words a writer's prose is mostly made of, drawn far more often than the list's.
COMMON = ("the of and to a in that was he she it his her with as for had at on not be but by "
          "they from were this which have all one an been their said when there would could "
          "into what up out so them then no more about over only some time like down back "
          "after before through where who again still little long night water hand door face").split()


def vocabulary():
    words = []
    for line in WORD_LIST.read_text(encoding="utf-8").splitlines()[1:]:
        w = line.split("/", 1)[0]
        if re.fullmatch(r"[a-z]{3,12}", w):
            words.append(w)
    if len(words) < 10000:
        sys.exit(f"the word list {WORD_LIST} holds too few words")
    # The list is in alphabetical order: which words are frequent is drawn by lot.
    random.Random(7).shuffle(words)
    return words


def misspell(word, rnd):
    if len(word) < 4:
        return word + word[-1]
    i = rnd.randrange(1, len(word) - 2)
    kind = rnd.randrange(3)
    if kind == 0:
        return word[:i] + word[i + 1] + word[i] + word[i + 2:]
    if kind == 1:
        return word[:i] + word[i] + word[i:]
    return word[:i] + word[i + 1:]


def chapter(n, vocab, rnd):
    """One chapter's document, its paragraphs of 40 to 130 words."""
    paras = []
    count = 0
    while count < CHAPTER_WORDS:
        length = rnd.randint(40, 130)
        dialogue = rnd.random() < 0.3
        sentences, sentence = [], []
        for _ in range(length):
            count += 1
            if count % NAME_EVERY == 0:
                w = rnd.choice(NAMES)
            elif rnd.random() < 0.55:
                w = rnd.choice(COMMON)
            else:
                # Zipf-like: the front of the list far more often than its end.
                w = vocab[int(len(vocab) * rnd.random() ** 3)]
            if count % MISSPELT_EVERY == 0:
                w = misspell(w, rnd)
            sentence.append(w)
            if len(sentence) >= rnd.randint(6, 24):
                sentences.append(sentence)
                sentence = []
        if sentence:
            sentences.append(sentence)
        text = " ".join(s[0][:1].upper() + " ".join(s)[1:] + rnd.choice([".", ".", ".", "?", "!"]) for s in sentences)
        if dialogue:
            text = "\u201c" + text + "\u201d she said."
        paras.append({"type": "paragraph", "content": [{"type": "text", "text": text}]})
    return json.dumps({"type": "doc", "content": paras})


def make(build, folder):
    """The project (its path) and its chapters' ids in their order."""
    [made] = invoke(build, [{"cmd": "create_project", "args": {"name": "Novel", "parentDir": str(folder)}}])
    project = Path(folder) / "Novel" / "Novel.parvel"
    created = invoke(build, [{"cmd": "create_document", "args": {"parentId": made["draftId"], "name": f"Chapter {i + 1}",
                                                                "docType": "chapter", "position": 100 + i}}
                             for i in range(CHAPTERS)], project)
    vocab = vocabulary()
    rnd = random.Random(1335)
    invoke(build, [{"cmd": "update_document_content", "args": {"id": c["id"], "content": chapter(i, vocab, rnd)}}
                   for i, c in enumerate(created)], project)
    invoke(build, [{"cmd": "create_codex_entry", "args": e} for e in ENTRIES], project)
    return project, [c["id"] for c in created]


def as_json():
    """The chapters' documents and the entries, for the page-side bench (page_heap.mjs)."""
    vocab = vocabulary()
    rnd = random.Random(1335)
    return json.dumps({"chapters": [chapter(i, vocab, rnd) for i in range(CHAPTERS)], "entries": ENTRIES,
                       "typed": "the tide came in over Greyhaven and Mara wacthed Tobin row ", "saved": "Mara wacthed Tobin"})


if __name__ == "__main__":
    if sys.argv[1:] == ["--json"]:
        print(as_json())
        sys.exit(0)
    # A look at the text: python3 bench/memory/writers_novel.py
    v = vocabulary()
    doc = json.loads(chapter(0, v, random.Random(1335)))
    words = sum(len(p["content"][0]["text"].split()) for p in doc["content"])
    print(f"{len(doc['content'])} paragraphs, {words} words; the first:\n{doc['content'][0]['content'][0]['text'][:600]}")

CREATE TABLE IF NOT EXISTS snapshots (id TEXT PRIMARY KEY, document_id TEXT NOT NULL, content TEXT NOT NULL, message TEXT NOT NULL, created_at TEXT NOT NULL, FOREIGN KEY (document_id) REFERENCES documents(id) ON DELETE CASCADE);
INSERT INTO snapshots VALUES ('s1', 'gone', '{"type":"doc"}', 'Before the rewrite', '2026-01-01T00:00:00Z');
INSERT INTO snapshots VALUES ('s2', 'gone', '{"type":"doc"}', 'After the rewrite', '2026-01-02T00:00:00Z');
CREATE TABLE IF NOT EXISTS document_stats (doc_id TEXT PRIMARY KEY, word_count INTEGER NOT NULL DEFAULT 0, char_count INTEGER NOT NULL DEFAULT 0);
INSERT INTO document_stats VALUES ('gone', 1500, 8000);

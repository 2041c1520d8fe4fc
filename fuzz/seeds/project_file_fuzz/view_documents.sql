CREATE TABLE scene_rows (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', doc_type TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO scene_rows VALUES ('a', NULL, 'A', '', 'scene', 0, 't', 't'), ('b', NULL, 'B', '', 'scene', 1, 't', 't');
CREATE VIEW DOCUMENTS AS SELECT * FROM scene_rows;

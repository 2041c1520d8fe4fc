"""The command runner as the shell checks of this folder drive it: one
parvel-invoke run per list of requests, its replies read back as JSON."""
import json
import subprocess


def runner(invoke):
    """run(project, lines): the replies of one parvel-invoke run over
    `lines` (request objects), on `project` or a new in-memory one."""
    def run(project, lines):
        args = [invoke] + ([project] if project else [])
        out = subprocess.run(args, input="\n".join(json.dumps(l) for l in lines) + "\n",
                             capture_output=True, text=True).stdout
        return [json.loads(l) for l in out.splitlines() if l.startswith("{")]
    return run

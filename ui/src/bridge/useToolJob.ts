import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, holdSubscription, invoke, listen } from './bridge';
import { IDLE_JOB, JobFollower, type JobView } from './jobProgress';
import type { CommandArgs, JobCommand } from './commands';

/** A tool screen's run: start it with a command, follow its job while mounted. */
export function useToolJob(slug: string) {
  const [view, setView] = useState<JobView>(IDLE_JOB);
  const follower = useRef<JobFollower | null>(null);
  if (!follower.current || follower.current.slug !== slug) {
    follower.current = new JobFollower(slug, setView);
  }
  useEffect(() => {
    const f = follower.current!;
    return holdSubscription(listen('lumanto://job-progress', (e) => f.handle(e.payload)));
  }, [slug]);

  /** Starts a run; answers the rejection text of the command, or null when it started. */
  const run = useCallback(
    async <C extends JobCommand>(cmd: C, args: CommandArgs<C>, outputPath: string, start?: { progress?: number; message?: string }) => {
      const f = follower.current!;
      f.begin(outputPath, start);
      try {
        f.started(await invoke<JobCommand>(cmd, args));
        return null;
      } catch (err) {
        const text = errorText(err);
        f.failed(text);
        return text;
      }
    },
    [],
  );
  const clearResult = useCallback(() => follower.current!.clearResult(), []);

  return { ...view, run, clearResult };
}

import { useMemo } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useUserId } from "./useLocalUser";
import type { Action, CreateActionInput, Json } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";
import { prependToList } from "../lib/optimistic";
import { useProjectRecords, useRecord, useRecordList, useRecordWrites, type ListOptions } from "./useRecords";

/** The board's list: the user's unarchived actions. */
export const ACTION_BOARD = { archived: "false", limit: 500 };

export const useAction = (id: string) => useRecord("action", id);

export const useActions = (params: Json, options?: ListOptions) => useRecordList("action", params, options);

export const useProjectActions = (projectId: string) => useProjectRecords("action", projectId);

export function useActionWrites() {
  const writes = useRecordWrites("action");
  const client = useQueryClient();
  const userId = useUserId();
  return useMemo(() => {
    const boardKey = queryKeys.of("actions", userId, ACTION_BOARD);
    return {
      ...writes,
      boardKey,
      /**
       * Creation takes no completion time; an action created as done gets it right after, or it
       * would never count as done today nor be archived. The new action heads the board's list.
       */
      async create(input: CreateActionInput, completedAt?: string): Promise<Action> {
        let a = await writes.ops.create(input);
        if (completedAt) a = await writes.ops.update({ id: a.id, completed_at: completedAt });
        prependToList(client, boardKey, a);
        return writes.saved(a);
      },
    };
  }, [writes, client, userId]);
}

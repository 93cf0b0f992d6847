// People: the list, a person's page, merging and deleting.
export interface PeopleCommands {}
export interface PeopleEvents {}

-- Properties that the server only answers in the object's own database.
SELECT OBJECTPROPERTY({#id}, 'ExecIsQuotedIdentOn') AS QuotedIdentifierStatus,
       OBJECTPROPERTY({#id}, 'ExecIsAnsiNullsOn') AS AnsiNullsStatus,
       OBJECTPROPERTY({#id}, 'ExecIsStartup') AS Startup
